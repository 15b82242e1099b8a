// The session window's chat against a scripted host that does what a hostile or careless peer
// might: ten pictures of a few kilobytes that each name 6300 x 6300 pixels, back to back; and
// the name the person there typed, which the panel and the transcript both show.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "loopback_window.hpp"
#include "zk/testsupport/flat_png.hpp"
#include "zk/testsupport/heap_usage.hpp"
#include "zk/testsupport/temp_dir.hpp"

namespace zorvik::gui::viewer {
namespace {

namespace tc = zk::proto::to_controller;

constexpr std::size_t kMiB = std::size_t{1} << 20;

zk::net::secure::HostHandshakeConfig host_of(std::uint16_t protocol) {
  auto config = zk::client::testing::password_host();
  config.announced_version = zk::proto::VersionInfo{protocol, "0.38.0"};
  return config;
}

std::string slurp_transcript(const std::filesystem::path& folder) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, ec)) {
    if (entry.path().filename() == "conversation.md") {
      std::ifstream in(entry.path());
      std::stringstream text;
      text << in.rdbuf();
      return text.str();
    }
  }
  return {};
}

// The largest live heap seen while it runs, looked at every few milliseconds.
class HeapPeak {
 public:
  HeapPeak() : peak_(zk::testsupport::live_heap_bytes()) {
    thread_ = std::thread([this] {
      std::unique_lock lock(mutex_);
      // A sample every 2 ms until it is stopped.
      while (!stopped_.wait_for(lock, std::chrono::milliseconds(2), [this] { return stop_; }))
        peak_ = std::max(peak_, zk::testsupport::live_heap_bytes());
    });
  }
  HeapPeak(const HeapPeak&) = delete;
  HeapPeak& operator=(const HeapPeak&) = delete;
  ~HeapPeak() { stop(); }
  std::size_t stop() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    stopped_.notify_all();
    if (thread_.joinable()) thread_.join();
    std::lock_guard lock(mutex_);
    return peak_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable stopped_;
  bool stop_ = false;
  std::size_t peak_;
  std::thread thread_;
};

class ChatFloodOverLoopback : public LoopbackWindowTest {
 protected:
  void SetUp() override {
    LoopbackWindowTest::SetUp();
    settings_->chat_history_folder = history_.path();
  }
  zk::testsupport::TempDir history_;
};

TEST_F(ChatFloodOverLoopback, TenHugePicturesBackToBackKeepTheHeapBoundedAndAllShow) {
  host(host_of(12));
  auto w = open();
  ASSERT_TRUE(connected(*w));
  w->set_chat_open(true);
  frame(*w);
  frame(*w);
  // 159 MB of pixels each, unpacked whole.
  const auto png = zk::testsupport::flat_png(6300, 6300, 200, 30, 100);
  ASSERT_LT(png.size(), 8000U);
  const auto shown = [&] {
    std::size_t n = 0;
    for (const ChatEntry& e : w->chat_entries())
      if (e.picture && e.picture->texture) ++n;
    return n;
  };

  const std::size_t idle = zk::testsupport::live_heap_bytes();
  HeapPeak peak;
  for (int i = 0; i < 10; ++i)
    host().send(tc::ChatPicture{fmt::format("flat-{}.png", i), png});
  const bool all = frames_until(*w, [&] { return shown() == 10; });
  const std::size_t highest = peak.stop();
  EXPECT_TRUE(all) << shown() << " of 10 shown";
  EXPECT_LT(highest, idle + 64 * kMiB) << "the heap rose by " << (highest - idle) / kMiB << " MiB";
  std::printf("[ figure ] ten 6300 x 6300 pictures: live heap %zu MiB above idle at most\n",
              (highest > idle ? highest - idle : 0) / kMiB);
  // Each kept at the size it is shown at, not at its own.
  for (const ChatEntry& e : w->chat_entries()) {
    ASSERT_TRUE(e.picture && e.picture->texture) << e.text;
    EXPECT_LE(e.picture->texture->texture.width, 800U) << e.text;
    EXPECT_EQ(e.picture->texture->texture.width, e.picture->texture->texture.height) << e.text;
  }
  w->close();
}

// The share screen promises the name typed there is shown to the helper in chat: the panel
// labels the lines with it, and the transcript says whom the chat was with.
TEST_F(ChatFloodOverLoopback, ThePersonsChatNameLabelsTheirLinesAndTheTranscript) {
  host(host_of(12));
  auto w = open();
  ASSERT_TRUE(connected(*w));
  const std::string device = w->chat_peer_name();
  ASSERT_FALSE(device.empty());
  host().send(tc::ChatName{"Anna"});
  host().send(tc::Chat{"hello"});
  ASSERT_TRUE(frames_until(*w, [&] { return w->chat_entries().size() == 1; }));
  EXPECT_EQ(w->chat_peer_name(), "Anna");
  w->set_chat_open(true);
  frame(*w);
  frame(*w);
  // Renamed mid-session, the panel follows; with no name left it shows the computer's again.
  host().send(tc::ChatName{"Anna K."});
  ASSERT_TRUE(frames_until(*w, [&] { return w->chat_peer_name() == "Anna K."; }));
  host().send(tc::ChatName{"  "});
  ASSERT_TRUE(frames_until(*w, [&] { return w->chat_peer_name() == device; }));
  const std::string transcript = slurp_transcript(history_.path());
  EXPECT_TRUE(transcript.starts_with("# Chat with Anna on " + device + "\n")) << transcript;
  EXPECT_NE(transcript.find("**Anna** ("), std::string::npos) << transcript;
  w->close();
}

}  // namespace
}  // namespace zorvik::gui::viewer
