// The program's own controller side against a real host session over loopback: its upload task
// sends a 50 MB file to the host, and the file fetched back lands whole where the window asked.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "loopback_controller.hpp"
#include "session_harness.hpp"
#include "test_files.hpp"
#include "zk/client/client_env.hpp"
#include "zk/client/client_session.hpp"
#include "zk/client/upload_files.hpp"
#include "zk/net/digest.hpp"
#include "zk/testsupport/temp_dir.hpp"

namespace zorvik::host::session::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace th = zk::proto::to_host;
namespace events = zk::client::events;

// The window's side of the session: its wake-ups, and every event it took.
class Window {
 public:
  zk::client::Wake wake() {
    return [this] {
      std::lock_guard lock(mutex_);
      ++wakes_;
      woken_.notify_all();
    };
  }

  // Takes the session's events until `done` holds; false after `limit` (real time).
  template <class F>
  bool until(zk::client::SessionShared& shared, F done, std::chrono::seconds limit = 60s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      std::uint64_t seen_wakes = 0;
      {
        std::lock_guard lock(mutex_);
        seen_wakes = wakes_;
      }
      for (auto& event : shared.take_events())
        seen.push_back(std::move(event));
      if (done()) return true;
      std::unique_lock lock(mutex_);
      // Events pushed without a wake-up are picked up at the next look.
      if (!woken_.wait_until(lock, std::min(deadline, std::chrono::steady_clock::now() + 50ms),
                             [&] { return wakes_ != seen_wakes; }) &&
          std::chrono::steady_clock::now() >= deadline)
        return false;
    }
  }

  template <class E>
  const E* last() const {
    for (auto e = seen.rbegin(); e != seen.rend(); ++e)
      if (const auto* found = std::get_if<E>(&*e)) return found;
    return nullptr;
  }
  const events::TransferProgress* finished(std::uint32_t id) const {
    for (const auto& e : seen) {
      const auto* progress = std::get_if<events::TransferProgress>(&e);
      if (progress != nullptr && progress->id == id && progress->finished) return progress;
    }
    return nullptr;
  }

  std::vector<zk::client::ViewerEvent> seen;

 private:
  std::mutex mutex_;
  std::condition_variable woken_;
  std::uint64_t wakes_ = 0;
};

TEST(SessionWithTheProgramsClient, FiftyMegabytesUploadedAndFetchedBackAreTheSame) {
  // The host on the harness's in-memory screen and input: files need no display.
  SessionHarness parts;
  SessionSeams seams = parts.seams;
  seams.thread_clock = steady_thread_clock();
  LoopbackHost host(std::move(seams));
  ASSERT_TRUE(host.listening()) << "the listener did not start";

  zk::testsupport::TempDir here;
  constexpr std::size_t kSize = 50'000'000;
  const std::vector<std::uint8_t> data = noise_bytes(kSize);
  const fs::path local = here.path() / "big.bin";
  std::ofstream(local, std::ios::binary)
      .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));

  zk::net::testing::AsyncRunner controller_runner{2};
  zk::client::Identity identity = controller_identity();
  zk::client::ClientEnvOptions options;
  // A computer without a clipboard: nothing here needs a display.
  options.clipboard_layer = [] { return std::unique_ptr<zk::media::ClipboardLayer>(); };
  Window window;
  zk::client::ClientSession session = zk::client::start_client_session(
      controller_runner.executor(),
      zk::client::routes::Direct{"127.0.0.1:" + std::to_string(host.port), host.password},
      std::move(identity), std::make_shared<zk::client::ClientEnv>(std::move(options)),
      window.wake());
  zk::client::SessionShared& shared = *session.shared;
  auto ended = [&] { return window.last<events::Ended>() != nullptr; };
  // Whatever happens below, both sides of the session end before the host goes.
  EndClientFirst end_first{session, [&] { return window.until(shared, ended); }, host};

  // One-time password: file access comes with control, by itself.
  ASSERT_TRUE(window.until(shared, [&] {
    const auto* access = window.last<events::FileAccess>();
    return (access != nullptr && access->granted) || ended();
  }));
  ASSERT_FALSE(ended());
  ASSERT_GE(shared.peer_protocol.load(), zk::client::kUploadToProtocol);

  // Sent to a folder on the host that does not exist yet.
  const fs::path remote = parts.downloads.path() / "incoming" / "big.bin";
  zk::client::UploadInputs upload;
  upload.files = {zk::client::UploadFile{local, remote.string(), false, 7}};
  upload.bulk = session.bulk;
  upload.shared = session.shared;
  boost::asio::co_spawn(controller_runner.executor(),
                        zk::client::upload_files_task(std::move(upload)), boost::asio::detached);
  ASSERT_TRUE(window.until(
      shared, [&] { return window.finished(7) != nullptr || ended(); }, 120s));
  ASSERT_NE(window.finished(7), nullptr) << "the upload never finished";
  EXPECT_EQ(window.finished(7)->error, std::nullopt);
  // The last progress before the host's answer counts every byte.
  std::uint64_t sent = 0;
  for (const auto& e : window.seen) {
    if (const auto* p = std::get_if<events::TransferProgress>(&e); p && p->id == 7)
      sent = std::max(sent, p->bytes);
  }
  EXPECT_EQ(sent, kSize);
  const auto digest = zk::net::sha256(data);
  ASSERT_EQ(fs::file_size(remote), kSize);
  EXPECT_EQ(file_sha256(remote), digest);

  const fs::path back = here.path() / "back" / "big.bin";
  fs::create_directories(back.parent_path());
  shared.pending_fetches.lock()->emplace(8, zk::client::PendingFetch{back, false});
  session.send(th::Fetch{8, remote.string()});
  ASSERT_TRUE(window.until(
      shared, [&] { return window.finished(8) != nullptr || ended(); }, 120s));
  ASSERT_NE(window.finished(8), nullptr) << "the fetch never finished";
  EXPECT_EQ(window.finished(8)->error, std::nullopt);
  EXPECT_EQ(window.finished(8)->bytes, kSize);
  ASSERT_EQ(fs::file_size(back), kSize);
  EXPECT_EQ(file_sha256(back), digest);
  // Only the finished file stands in the folder: no partial file beside it.
  std::size_t in_folder = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(back.parent_path()))
    ++in_folder;
  EXPECT_EQ(in_folder, 1u);

  session.stop->notify();
  ASSERT_TRUE(window.until(shared, ended));
  EXPECT_EQ(window.last<events::Ended>()->reason, std::nullopt);
}

}  // namespace
}  // namespace zorvik::host::session::testing
