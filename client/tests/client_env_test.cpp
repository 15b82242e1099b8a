#include "zk/client/client_env.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "zk/client/viewer_decoder.hpp"
#include "zk/media/openh264_encoder.hpp"
#include "zk/testsupport/log_capture.hpp"
#include "zk/testsupport/temp_dir.hpp"

namespace zk::client {
namespace {

namespace fs = std::filesystem;
using zk::testsupport::LogCapture;

TEST(ClientEnv, ReceivedFilesGoToTheFolderItIsGiven) {
  zk::testsupport::TempDir dir;
  ClientEnvOptions options;
  options.download_folder = [folder = dir.path()] { return folder; };
  EXPECT_EQ(ClientEnv(options).download_folder(), dir.path());
  // Without one: the temporary folder, never an empty path.
  EXPECT_EQ(ClientEnv().download_folder(), fs::temp_directory_path());
}

TEST(ViewerDecoder, PublishesEachPictureAndLogsEachNewSizeOnce) {
  LogCapture log;
  auto shared = std::make_shared<zk::client::SessionShared>();
  int wakes = 0;
  auto decoder = ClientEnv().open_video_decoder(shared, [&] { ++wakes; });
  ASSERT_TRUE(decoder);
  zk::media::OpenH264Encoder encoder(2'000'000, 30);
  auto frame_of = [&](std::uint32_t w, std::uint32_t h) {
    std::vector<std::uint8_t> rgba(std::size_t{w} * h * 4, 0x80);
    auto encoded = encoder.encode(rgba, w, h);
    EXPECT_TRUE(encoded);
    return encoded ? encoded->data : std::vector<std::uint8_t>{};
  };
  const auto first = frame_of(64, 48);
  EXPECT_EQ((*decoder)->decode_frame(1, first), true);
  EXPECT_EQ((*decoder)->decode_frame(2, frame_of(64, 48)), true);
  EXPECT_EQ((*decoder)->decode_frame(7, frame_of(96, 64)), true);
  auto picture = shared->take_latest_picture();
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->frame, 3u);
  EXPECT_EQ(picture->host_frame, 7u);
  EXPECT_EQ(picture->width, 96u);
  EXPECT_EQ(picture->pixels->size(), 96u * 64u * 4u);
  EXPECT_EQ(shared->last_picture.get()->frame, 3u);
  EXPECT_EQ(wakes, 3);
  EXPECT_EQ(
      log.matching("video is 64x48 (frame #1, " + std::to_string(first.size()) + " bytes encoded)")
          .size(),
      1u);
  EXPECT_EQ(log.matching("video is 96x64 (frame #3, ").size(), 1u);
  EXPECT_EQ(log.matching("video is").size(), 2u);
  // Bytes that are no H.264 are the decoder's error, not a picture.
  const std::vector<std::uint8_t> junk(64, 0xAB);
  auto broken = (*decoder)->decode_frame(8, junk);
  EXPECT_TRUE(!broken || !*broken);
}

TEST(ViewerDecoder, TellsThePartInWhichEachPictureDiffersFromThePreviousOne) {
  auto shared = std::make_shared<zk::client::SessionShared>();
  auto decoder = ClientEnv().open_video_decoder(shared, {});
  ASSERT_TRUE(decoder);
  constexpr std::uint32_t kW = 128, kH = 96;
  zk::media::OpenH264Encoder encoder(4'000'000, 30);
  std::vector<std::uint8_t> rgba(std::size_t{kW} * kH * 4, 0x80);
  std::uint64_t number = 0;
  auto shown = [&] {
    auto encoded = encoder.encode(rgba, kW, kH);
    EXPECT_TRUE(encoded);
    EXPECT_EQ((*decoder)->decode_frame(++number, encoded->data), true);
    return shared->take_latest_picture();
  };
  auto first = shown();
  ASSERT_TRUE(first);
  EXPECT_FALSE(first->changed_rows) << "a first picture is new throughout";
  auto same = shown();
  ASSERT_TRUE(same && same->changed_rows);
  EXPECT_TRUE(same->changed_rows->empty());

  // A white band over rows 32 to 47: the changed rows hold it, and stay near it (the decoder's
  // smoothing may touch a few rows beside a block's edge).
  for (std::uint32_t y = 32; y < 48; ++y)
    std::fill_n(rgba.begin() + std::ptrdiff_t{y} * kW * 4, kW * 4, 0xFF);
  auto banded = shown();
  ASSERT_TRUE(banded && banded->changed_rows);
  EXPECT_LE(banded->changed_rows->first, 32u);
  EXPECT_GE(banded->changed_rows->end, 48u);
  EXPECT_GE(banded->changed_rows->first, 16u);
  EXPECT_LE(banded->changed_rows->end, 64u);
  // Rows outside the span are those of the picture before.
  for (std::uint32_t y : {0u, kH - 1}) {
    EXPECT_TRUE(std::equal(banded->pixels->begin() + std::ptrdiff_t{y} * kW * 4,
                           banded->pixels->begin() + std::ptrdiff_t{y + 1} * kW * 4,
                           same->pixels->begin() + std::ptrdiff_t{y} * kW * 4))
        << "row " << y;
  }
  ASSERT_TRUE(banded->changed_columns);
  EXPECT_EQ(banded->changed_columns->first, 0u) << "a band across the picture: every column";
  EXPECT_EQ(banded->changed_columns->end, kW);

  // A block at columns 80 to 95 of rows 64 to 79: its columns too, near it.
  for (std::uint32_t y = 64; y < 80; ++y)
    std::fill_n(rgba.begin() + (std::ptrdiff_t{y} * kW + 80) * 4, 16 * 4, 0x10);
  auto block = shown();
  ASSERT_TRUE(block && block->changed_rows && block->changed_columns);
  EXPECT_LE(block->changed_rows->first, 64u);
  EXPECT_GE(block->changed_rows->end, 80u);
  EXPECT_LE(block->changed_columns->first, 80u);
  EXPECT_GE(block->changed_columns->first, 64u);
  EXPECT_GE(block->changed_columns->end, 96u);
  EXPECT_LE(block->changed_columns->end, 112u);
  // Within the rows, columns outside the span are those of the picture before.
  for (std::uint32_t y = block->changed_rows->first; y < block->changed_rows->end; ++y) {
    for (std::uint32_t x :
         {0u, block->changed_columns->first - 1, block->changed_columns->end, kW - 1}) {
      if (x >= kW) continue;
      const std::size_t at = (std::size_t{y} * kW + x) * 4;
      EXPECT_TRUE(std::equal(block->pixels->begin() + std::ptrdiff_t(at),
                             block->pixels->begin() + std::ptrdiff_t(at + 4),
                             banded->pixels->begin() + std::ptrdiff_t(at)))
          << "row " << y << ", column " << x;
    }
  }
}

}  // namespace
}  // namespace zk::client
