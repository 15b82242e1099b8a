#include "zk/client/chat_picture.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jpeg_fixture.hpp"

namespace zk::client {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::grey_jpeg;
using testing::with_stray_byte;

Bytes png_claiming(std::uint32_t width, std::uint32_t height, std::size_t total) {
  Bytes b = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  for (std::uint32_t v : {width, height})
    for (int shift = 24; shift >= 0; shift -= 8)
      b.push_back(static_cast<std::uint8_t>(v >> shift));
  b.resize(total, 0);
  return b;
}

Bytes jpeg_claiming(std::uint16_t width, std::uint16_t height) {
  // SOI, an APP0 segment of 16 bytes, then a baseline frame header.
  Bytes b = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10};
  b.resize(b.size() + 14, 0);
  for (std::uint8_t v : {0xFF, 0xC0, 0x00, 0x11, 0x08})
    b.push_back(v);
  b.push_back(static_cast<std::uint8_t>(height >> 8));
  b.push_back(static_cast<std::uint8_t>(height));
  b.push_back(static_cast<std::uint8_t>(width >> 8));
  b.push_back(static_cast<std::uint8_t>(width));
  b.resize(b.size() + 10, 0);
  return b;
}

TEST(ChatPicture, KindSizeAndDeclaredPixelsDecide) {
  Bytes exactly = png_claiming(640, 480, 921600);
  Bytes one_more = png_claiming(640, 480, 921601);
  struct Case {
    const char* what;
    Bytes data;
    bool shown;
  };
  const Case cases[] = {
      {"PNG of 921,600 bytes", exactly, true},
      {"PNG of 921,601 bytes", one_more, false},
      {"JPEG start alone", {0xFF, 0xD8, 0x00}, false},
      {"one byte", {0xFF}, false},
      {"PNG signature alone", {0x89, 'P', 'N', 'G'}, false},
      {"GIF", {'G', 'I', 'F', '8', '9', 'a'}, false},
      {"300-byte PNG claiming 60000x60000", png_claiming(60000, 60000, 300), false},
      {"PNG of exactly 40 Mpx", png_claiming(8000, 5000, 300), true},
      {"PNG of 40 Mpx and one row", png_claiming(8000, 5001, 300), false},
      {"JPEG claiming 65535x65535", jpeg_claiming(65535, 65535), false},
      {"JPEG of 1920x1080", jpeg_claiming(1920, 1080), true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(!chat_picture_refusal(c.data).has_value(), c.shown) << c.what;

  EXPECT_EQ(*chat_picture_refusal(one_more),
            "a chat picture that is not a PNG or JPEG, or too large (921601 bytes): ignored");
  EXPECT_EQ(*chat_picture_refusal(png_claiming(60000, 60000, 300)),
            "a chat picture of 60000x60000 pixels, more than 40 million: ignored");
  EXPECT_EQ(*chat_picture_refusal(Bytes{0xFF, 0xD8, 0x00}),
            "a chat picture whose size cannot be read: ignored");
  auto size = declared_picture_size(jpeg_claiming(1920, 1080));
  ASSERT_TRUE(size);
  EXPECT_EQ(size->width, 1920u);
  EXPECT_EQ(size->height, 1080u);
}

TEST(ChatPicture, AHiddenSizeIsRefusedAndDecodingKeepsThePixelLimit) {
  struct Case {
    const char* what;
    Bytes data;
    bool shown;
    std::string decoded;  // the decoder's error, or "" with a picture
  };
  const Case cases[] = {
      {"a plain JPEG", grey_jpeg(24, 16), true, ""},
      {"a stray byte before a frame of 11000x11000",
       with_stray_byte(grey_jpeg(16, 16), 11000, 11000), false, "the picture is too large"},
      {"a stray byte before a frame of 24x16", with_stray_byte(grey_jpeg(24, 16), 24, 16), false,
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(!chat_picture_refusal(c.data).has_value(), c.shown);
    auto picture = decode_chat_picture(c.data);
    EXPECT_EQ(picture ? std::string() : picture.error().chained_text(), c.decoded);
    if (picture) {
      EXPECT_EQ(picture->pixels.size(), std::size_t{picture->width} * picture->height * 4);
    }
  }
}

}  // namespace
}  // namespace zk::client
