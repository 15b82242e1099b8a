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
  EXPECT_EQ((*decoder)->decode_frame(first), true);
  EXPECT_EQ((*decoder)->decode_frame(frame_of(64, 48)), true);
  EXPECT_EQ((*decoder)->decode_frame(frame_of(96, 64)), true);
  auto picture = shared->take_latest_picture();
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->frame, 3u);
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
  auto broken = (*decoder)->decode_frame(junk);
  EXPECT_TRUE(!broken || !*broken);
}

}  // namespace
}  // namespace zk::client
