// Pictures made to fit a chat message, and the size of their texture in the chat list.
#include "zk/client/chat_picture_prepare.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <random>

#include <fmt/format.h>

#include "zk/client/chat_picture.hpp"
#include "zk/media/picture_decode.hpp"
#include "zk/testsupport/flat_png.hpp"
#include "zk/testsupport/heap_usage.hpp"
#include "zk/testsupport/jpeg_maker.hpp"
#include "zk/testsupport/temp_dir.hpp"

namespace zk::client {
namespace {

using Bytes = std::vector<std::uint8_t>;

media::RgbPicture noise(std::uint32_t width, std::uint32_t height, unsigned seed = 7) {
  std::mt19937 random(seed);
  media::RgbPicture p{Bytes(std::size_t{width} * height * 3), width, height};
  for (auto& b : p.pixels)
    b = static_cast<std::uint8_t>(random());
  return p;
}

media::RgbaPicture decoded(const Bytes& jpeg) {
  auto picture = media::decode_picture(jpeg);
  EXPECT_TRUE(picture) << picture.error().chained_text();
  return picture ? std::move(*picture) : media::RgbaPicture{};
}

std::string error_of(const Result<Bytes>& r) {
  return r ? std::string("(none)") : r.error().chained_text();
}

TEST(ChatPicturePrepare, FilesThatFitGoAsTheyAreAndOthersAreEncodedAgain) {
  Bytes jpeg = testsupport::make_jpeg(64, 64, 3, 10, 200, 30);
  // A JPEG's trailing bytes do not matter to a decoder: pad it to the limit, and one beyond.
  jpeg.resize(kChatPictureMaxBytes, 0);
  auto same = prepare_picture_file(jpeg, kChatPictureMaxBytes);
  ASSERT_TRUE(same) << same.error().chained_text();
  EXPECT_EQ(*same, jpeg);

  jpeg.push_back(0);
  auto again = prepare_picture_file(jpeg, kChatPictureMaxBytes);
  ASSERT_TRUE(again) << again.error().chained_text();
  EXPECT_LE(again->size(), kChatPictureMaxBytes);
  // Quality 85 of libjpeg itself, on the decoded pixels.
  const media::RgbaPicture pixels = decoded(jpeg);
  media::RgbPicture rgb{Bytes(std::size_t{pixels.width} * pixels.height * 3), pixels.width,
                        pixels.height};
  for (std::size_t i = 0; i < std::size_t{pixels.width} * pixels.height; ++i)
    for (int c = 0; c < 3; ++c)
      rgb.pixels[i * 3 + c] = pixels.pixels[i * 4 + c];
  EXPECT_EQ(*again, *media::encode_jpeg(rgb, 85));

  const Bytes tiny_jpeg{0xFF, 0xD8, 0x00};
  EXPECT_EQ(*prepare_picture_file(tiny_jpeg, kChatPictureMaxBytes), tiny_jpeg);
  const Bytes png_start{0x89, 'P', 'N', 'G', 1, 2, 3};
  EXPECT_EQ(*prepare_picture_file(png_start, kChatPictureMaxBytes), png_start);
}

TEST(ChatPicturePrepare, WhatCannotBeReadIsRefusedWithASentence) {
  std::mt19937 random(3);
  Bytes junk(4096);
  for (auto& b : junk)
    b = static_cast<std::uint8_t>(random());
  junk[0] = 'x';
  // A PNG header claiming 60000 x 60000, too large to be sent as it is.
  Bytes huge_png{0x89, 'P', 'N', 'G',  0x0D, 0x0A, 0x1A, 0x0A, 0,    0, 0, 13, 'I', 'H', 'D',
                 'R',  0,   0,   0xEA, 0x60, 0,    0,    0xEA, 0x60, 8, 6, 0,  0,   0};
  huge_png.resize(kChatPictureMaxBytes + 1, 0);
  Bytes cut_jpeg = testsupport::make_jpeg(900, 900, 3, 1, 2, 3);
  cut_jpeg.resize(cut_jpeg.size() / 2);
  cut_jpeg.resize(kChatPictureMaxBytes + 1, 0xFF);
  for (const Bytes& bytes : {junk, Bytes{'x'}, Bytes{}, huge_png}) {
    auto r = prepare_picture_file(bytes, kChatPictureMaxBytes);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().short_text(), "not a PNG or JPEG picture") << error_of(r);
  }
  // A cut JPEG is refused, or sent as far as it could be read: never larger than the limit.
  auto cut = prepare_picture_file(cut_jpeg, kChatPictureMaxBytes);
  if (cut) {
    EXPECT_LE(cut->size(), kChatPictureMaxBytes);
  }

  EXPECT_EQ(error_of(prepare_screenshot(0, 10, {}, kChatPictureMaxBytes)), "the picture is empty");
  EXPECT_EQ(error_of(prepare_screenshot(2, 2, Bytes(15), kChatPictureMaxBytes)),
            "the picture is empty");
}

TEST(ChatPicturePrepare, WidePicturesShrinkFirstAndNarrowOnesThatNeverFitFail) {
  auto wide = fit_jpeg(noise(5000, 4000), std::size_t{64} << 20);
  ASSERT_TRUE(wide) << wide.error().chained_text();
  const media::RgbaPicture first = decoded(*wide);
  EXPECT_EQ(first.width, 2560u);
  EXPECT_EQ(first.height, 2048u);

  // 64 pixels wide stays 64 and fails; 65 shrinks once to 48 and fits a limit made for it.
  auto narrow = fit_jpeg(noise(64, 4000), 1000);
  EXPECT_EQ(error_of(narrow), "the picture does not fit");
  const media::RgbPicture shrunk = media::resize_triangle(noise(65, 400), 48, 300);
  const std::size_t limit = media::encode_jpeg(shrunk, 85)->size();
  ASSERT_GT(media::encode_jpeg(noise(65, 400), 55)->size(), limit);
  auto fitted = fit_jpeg(noise(65, 400), limit);
  ASSERT_TRUE(fitted) << fitted.error().chained_text();
  EXPECT_EQ(decoded(*fitted).width, 48u);
  EXPECT_EQ(decoded(*fitted).height, 300u);

  Bytes screen(std::size_t{1920} * 1080 * 4, 128);
  auto shot = prepare_screenshot(1920, 1080, screen, kChatPictureMaxBytes);
  ASSERT_TRUE(shot) << shot.error().chained_text();
  EXPECT_EQ(decoded(*shot).width, 1920u);
}

TEST(ChatPicturePrepare, TexturesAreAtMost800Wide) {
  const std::vector<std::array<std::uint32_t, 4>> cases = {
      {2560, 1440, 800, 450},
      {1000, 3000, 800, 2400},
      {800, 600, 800, 600},
      // A strip keeps its one row instead of shrinking to one pixel.
      {3000, 1, 800, 1}};
  for (const auto& [w, h, want_w, want_h] : cases) {
    const media::RgbaPicture p{Bytes(std::size_t{w} * h * 4, 200), w, h};
    const media::RgbaPicture t = fit_chat_texture(p);
    EXPECT_EQ(t.width, want_w) << w << "x" << h;
    EXPECT_EQ(t.height, want_h) << w << "x" << h;
    EXPECT_EQ(t.pixels.size(), std::size_t{want_w} * want_h * 4);
    EXPECT_EQ(t.pixels[0], 200);
  }
  EXPECT_EQ(saved_picture_extension(Bytes{0x89, 'P', 'N', 'G'}), "png");
  EXPECT_EQ(saved_picture_extension(Bytes{0x89, 'P', 'N'}), "jpg");
  EXPECT_EQ(saved_picture_extension(Bytes{0xFF, 0xD8}), "jpg");
}

TEST(ChatPicturePrepare, PicturesForTheListAreCheckedByTheirHeaderFirst) {
  auto shown = chat_list_picture(testsupport::make_jpeg(1600, 200, 3, 250, 0, 0));
  ASSERT_TRUE(shown) << shown.error().chained_text();
  EXPECT_EQ(shown->width, 800u);
  EXPECT_EQ(shown->height, 100u);
  Bytes huge_png{0x89, 'P', 'N', 'G',  0x0D, 0x0A, 0x1A, 0x0A, 0,    0, 0, 13, 'I', 'H', 'D',
                 'R',  0,   0,   0xEA, 0x60, 0,    0,    0xEA, 0x60, 8, 6, 0,  0,   0};
  auto refused = chat_list_picture(huge_png);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().chained_text().find("60000x60000"), std::string::npos)
      << refused.error().chained_text();
  EXPECT_FALSE(chat_list_picture(Bytes{'x'}));
}

// A few kilobytes may name a picture of 6300 x 6300 pixels, 159 MB unpacked: the sender goes by
// the header, not the byte count, and shrinks it; the receiver decodes it reduced, never whole.
TEST(ChatPicturePrepare, ASmallFileNamingAHugePictureIsShrunkBySenderAndReceiver) {
  const Bytes huge = testsupport::flat_png(6300, 6300, 30, 140, 220);
  ASSERT_LT(huge.size(), 16'000u);
  EXPECT_FALSE(fits_as_sent(huge, kChatPictureMaxBytes));
  const std::size_t before = testsupport::live_heap_bytes();
  auto shown = chat_list_picture(huge);
  ASSERT_TRUE(shown) << shown.error().chained_text();
  EXPECT_EQ(shown->width, 800u);
  EXPECT_EQ(shown->height, 800u);
  EXPECT_EQ(shown->pixels[0], 30);
  EXPECT_EQ(shown->pixels[1], 140);
  EXPECT_EQ(shown->pixels[2], 220);
  EXPECT_EQ(shown->pixels[3], 255);
  // What is left after it is the picture as shown.
  EXPECT_LT(testsupport::live_heap_bytes(), before + (std::size_t{8} << 20));

  auto sent = prepare_picture_file(huge, kChatPictureMaxBytes);
  ASSERT_TRUE(sent) << sent.error().chained_text();
  const auto size = declared_picture_size(*sent);
  ASSERT_TRUE(size);
  EXPECT_EQ(size->width, 2560u);
  EXPECT_EQ(size->height, 2560u);
  EXPECT_EQ((*sent)[0], 0xFF) << "sent as a JPEG";

  // Within the width, but more pixels than the widest square: both sides shrink alike.
  auto tall =
      prepare_picture_file(testsupport::flat_png(1000, 9000, 1, 2, 3), kChatPictureMaxBytes);
  ASSERT_TRUE(tall) << tall.error().chained_text();
  const auto tall_size = declared_picture_size(*tall);
  ASSERT_TRUE(tall_size);
  EXPECT_LE(std::uint64_t{tall_size->width} * tall_size->height, kMaxChatPicturePixels);
  EXPECT_NEAR(static_cast<double>(tall_size->height) / tall_size->width, 9.0, 0.05);
  // A picture that already fits goes as it is.
  const Bytes fits = testsupport::flat_png(2560, 2560, 1, 2, 3);
  EXPECT_TRUE(fits_as_sent(fits, kChatPictureMaxBytes));
  EXPECT_EQ(*prepare_picture_file(fits, kChatPictureMaxBytes), fits);
}

// What a receiver refuses, by the header alone: more than the decoding budget at the size it
// would be decoded at gets the line every refused picture gets.
TEST(ChatPicturePrepare, PicturesBeyondTheDecodingBudgetAreRefusedByTheirHeader) {
  struct Case {
    std::uint32_t width, height;
    bool shown;
  };
  const Case cases[] = {{6300, 6300, true}, {2560, 2560, true},  {800, 8192, true},
                        {800, 8193, false}, {100, 65600, false}, {7999, 5000, true}};
  for (const Case& c : cases) {
    const Bytes png = testsupport::flat_png(c.width, c.height, 9, 9, 9);
    const auto refusal = chat_picture_refusal(png);
    EXPECT_EQ(!refusal.has_value(), c.shown) << c.width << "x" << c.height;
    if (refusal) {
      EXPECT_EQ(*refusal, fmt::format("a chat picture that is not a PNG or JPEG, or too large ({} "
                                      "bytes): ignored",
                                      png.size()));
    }
  }
  // A JPEG is decoded at libjpeg's eighths: 5000 x 3000 at two eighths, 1250 x 750.
  auto jpeg = chat_list_picture(testsupport::make_jpeg(5000, 3000, 3, 250, 10, 10));
  ASSERT_TRUE(jpeg) << jpeg.error().chained_text();
  EXPECT_EQ(jpeg->width, 800u);
  EXPECT_EQ(jpeg->height, 480u);
}

TEST(ChatPicturePrepare, LargePictureFilesAreRefusedUnread) {
  testsupport::TempDir dir;
  const auto big = dir.path() / "big.png";
  dir.write("big.png", "");
  ASSERT_EQ(::truncate(big.c_str(), (std::int64_t{65} << 20)), 0);
  auto refused = read_picture_file(big);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().chained_text(), "big.png is larger than 64 MiB");
  const auto small = dir.write("small.jpg", "\xFF\xD8x");
  EXPECT_EQ(read_picture_file(small)->size(), 3u);
  EXPECT_FALSE(read_picture_file(dir.path() / "missing.png"));
}

}  // namespace
}  // namespace zk::client
