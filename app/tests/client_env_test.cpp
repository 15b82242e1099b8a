#include "zorvik/client/client_env.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "log_capture.hpp"
#include "platform_test_files.hpp"
#include "zk/media/openh264_encoder.hpp"
#include "zorvik/client/viewer_decoder.hpp"
#include "zorvik/data_dirs.hpp"
#include "zorvik/settings/config.hpp"

namespace zorvik::client {
namespace {

namespace fs = std::filesystem;
using platform_test::LogCapture;
using platform_test::TempDir;

// Sets environment variables for one test and puts the old values back.
class ScopedEnv {
 public:
  void set(const char* name, const std::optional<std::string>& value) {
    const char* old = std::getenv(name);
    saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) {
        ::setenv(it->first, it->second->c_str(), 1);
      } else {
        ::unsetenv(it->first);
      }
    }
  }

 private:
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

TEST(ClientEnv, DownloadFolderFallsBackToTheHomeFolder) {
  TempDir dir;
  const fs::path home = dir.path() / "home";
  fs::create_directories(home / ".config");
  ScopedEnv env;
  env.set("HOME", home.string());
  env.set("XDG_CONFIG_HOME", std::nullopt);
  ClientEnv client;
  // No Downloads folder: the home folder.
  EXPECT_EQ(client.download_folder(), home);
  fs::create_directories(home / "Downloads");
  EXPECT_EQ(client.download_folder(), home / "Downloads");
  // The user's own folder from user-dirs.dirs, once it exists.
  std::ofstream(home / ".config" / "user-dirs.dirs")
      << "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOWNLOAD_DIR=\"$HOME/Herunterladen\"\n";
  EXPECT_EQ(client.download_folder(), home / "Downloads");
  fs::create_directories(home / "Herunterladen");
  EXPECT_EQ(client.download_folder(), home / "Herunterladen");
  // Without HOME the account's home from the password database serves; always a folder.
  env.set("HOME", std::nullopt);
  EXPECT_TRUE(fs::is_directory(client.download_folder()));
}

TEST(ClientEnv, TheClipboardSettingIsCopiedWhenTheSettingsAreLoadedAndSaved) {
  TempDir dir;
  auto config = settings::Config::new_();
  config.clipboard_mode = settings::ClipboardMode::ToRemote;
  ASSERT_TRUE(settings::Config::save(dir.path(), config));
  EXPECT_EQ(clipboard_mode(), settings::ClipboardMode::ToRemote);
  EXPECT_EQ(ClientEnv().clipboard_mode(), zk::client::kClipboardToRemote);
  set_clipboard_mode(settings::ClipboardMode::BothWays);
  ASSERT_TRUE(settings::Config::load(dir.path()));
  EXPECT_EQ(clipboard_mode(), settings::ClipboardMode::ToRemote);
  set_clipboard_mode(settings::ClipboardMode::BothWays);
  EXPECT_EQ(ClientEnv().clipboard_mode(), zk::client::kClipboardBothWays);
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
}  // namespace zorvik::client
