// A host session for tests: a host record on one driven clock shared by the session's task and
// its threads, an in-memory screen, a secure channel over an in-memory carrier, and a scripted
// controller on the other end that collects what the host sends.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/thread_pool.hpp>

#include "../../../net/tests/async_runner.hpp"
#include "zk/media/capture_backend.hpp"
#include "zk/media/input_backend.hpp"
#include "zk/media/memory_clipboard.hpp"
#include "zk/net/secure_channel.hpp"
#include "zk/proto/controller_to_host.hpp"
#include "zk/proto/host_to_controller.hpp"
#include "zk/testsupport/temp_dir.hpp"
#include "zorvik/host/host.hpp"
#include "zorvik/host/session/host_session.hpp"
#include "zorvik/host/session/session_clock.hpp"

namespace zorvik::host::session::testing {

namespace asio = boost::asio;
using zk::proto::ControllerToHost;
using zk::proto::HostToController;

settings::Config session_test_config();

// A session bar that is never there.
class QuietBar final : public SessionBar {
 public:
  void ensure_session_bar() override {}
  bool is_alive() const override { return false; }
  void touch() override {}
  void forget() override {}
};

// A solid RGBA picture.
zk::media::CapturedFrame solid_picture(std::uint32_t width, std::uint32_t height,
                                       std::uint32_t rgb);

// The screen the session captures: its monitors and what a plain copy of each gives, changed by
// the test while the capture thread reads it. While `changing` is set, every copy is a new
// picture.
class TestScreen {
 public:
  void set_monitors(std::vector<zk::media::MonitorInfo> monitors);
  std::vector<zk::media::MonitorInfo> monitors() const;
  void set_colour(std::uint32_t rgb);
  void set_changing(bool changing);
  int polls() const;
  zk::media::CapturedFrame copy(const zk::media::MonitorInfo& monitor);

 private:
  mutable std::mutex mutex_;
  std::vector<zk::media::MonitorInfo> monitors_;
  std::uint32_t colour_ = 0x204080;
  bool changing_ = false;
  int polls_ = 0;
};

// What reached the input back end, one line per call: "move 1920 1023", "move by 3 -2",
// "button Left down", "scroll 0 -1", "key Escape down", "bounds 0,0 1920x1080".
class InputRecord {
 public:
  void add(std::string line);
  std::vector<std::string> lines() const;
  // Waits (real time) until at least `n` lines are there.
  bool wait_lines(std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(20)) const;
  // The lines after the first `from`.
  std::vector<std::string> since(std::size_t from) const;
  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<std::string> lines_;
};

// Pings the harness sends by itself start here; their pongs are not kept.
inline constexpr std::uint64_t kKeepAlivePing = std::uint64_t{1} << 62;

// What the controller received, in order; readable from the test thread while it grows.
class Inbox {
 public:
  void add(HostToController message);
  void close(std::string why);
  // Waits (real time, at most `limit`) until a message satisfying `match` arrives after the
  // ones taken so far; takes it and everything before it.
  std::optional<HostToController> take_until(
      const std::function<bool(const HostToController&)>& match,
      std::chrono::milliseconds limit = std::chrono::seconds(20));
  // The next message that is no video frame.
  std::optional<HostToController> next_message(
      std::chrono::milliseconds limit = std::chrono::seconds(20));
  // Everything received so far (taken or not).
  std::vector<HostToController> all() const;
  std::size_t count(const std::function<bool(const HostToController&)>& match) const;
  // Waits until `count(match) >= n`.
  bool wait_count(const std::function<bool(const HostToController&)>& match, std::size_t n,
                  std::chrono::milliseconds limit = std::chrono::seconds(20)) const;
  bool closed() const;
  bool wait_closed(std::chrono::milliseconds limit = std::chrono::seconds(20)) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<HostToController> received_;
  std::size_t taken_ = 0;
  std::optional<std::string> closed_;
};

template <class T>
bool is(const HostToController& m) {
  return std::holds_alternative<T>(m);
}

// A thread clock for typing: waits pass at once.
class InstantClock final : public ThreadClock {
 public:
  Instant now() const override { return std::chrono::steady_clock::now(); }
  void block_until(Instant) override {}
};

// A thread clock for typing whose first `free` waits pass at once; the next one holds its thread
// until the test opens the gate, and every later one passes.
class GateClock final : public ThreadClock {
 public:
  explicit GateClock(int free) : free_(free) {}
  Instant now() const override { return std::chrono::steady_clock::now(); }
  void block_until(Instant) override;
  // Waits (at most 20 s) until a thread is held; answers whether one is.
  bool wait_blocked();
  void open();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int free_;
  bool waiting_ = false;
  bool open_ = false;
};

// An in-memory clipboard that the clipboard worker and the test may use at once.
class GuardedClipboard {
 public:
  // `f` sees the clipboard under its lock.
  template <class F>
  decltype(auto) with(F&& f) {
    std::lock_guard lock(mutex_);
    return std::forward<F>(f)(*board_);
  }
  // Calls of the clipboard through its layers so far.
  int looks() const { return looks_.load(); }
  // A layer over the clipboard; it keeps the clipboard alive.
  static std::unique_ptr<zk::media::ClipboardLayer> layer(std::shared_ptr<GuardedClipboard> owner);

 private:
  class Layer;
  std::mutex mutex_;
  std::atomic<int> looks_{0};
  std::shared_ptr<zk::media::MemoryClipboard> board_ =
      std::make_shared<zk::media::MemoryClipboard>();
};

struct HarnessOptions {
  std::uint16_t protocol = 18;
  std::optional<std::string> version = std::string("0.43.0");
  zk::proto::AccessLevel level = zk::proto::AccessLevel::Control;
  // Password access with this slot (0 the one-time password, 1 the unattended one).
  std::uint8_t password_slot = 0;
  bool signed_in = true;
  zk::proto::DeviceKind device_kind = zk::proto::DeviceKind::Desktop;
  // This host serves the login screen.
  bool login_screen = false;
  bool login_screen_enabled = false;
  std::uint32_t width = 64;
  std::uint32_t height = 48;
  // The monitors; none: one primary monitor of width x height at 0,0.
  std::vector<zk::media::MonitorInfo> monitors = {};
  // Frames the carrier holds each way before a write waits.
  std::size_t carrier_frames = 4096;
  // The controller reads what the host sends from the start.
  bool read = true;
  // While the test moves the clock, the controller pings every 10 s of it, as the program's
  // controller does on its tick, so that the host never takes it for gone.
  bool keep_alive = true;
  settings::Config config = session_test_config();
};

class SessionHarness {
 public:
  explicit SessionHarness(HarnessOptions options = {});
  ~SessionHarness();

  // Starts the session and, unless told otherwise, the controller's reading.
  void start();
  void start_reading();
  void send(ControllerToHost message);
  // Bytes as one message, whatever they hold.
  void send_raw(std::vector<std::uint8_t> bytes);

  // Steps the driven clock: waits until the capture thread blocks on it, runs `between` (the
  // capture thread stands still meanwhile), then moves time to its deadline. Answers false
  // when the thread did not block in time.
  bool step(const std::function<void()>& between = {});
  // Advances `d` in steps of at most `max_step`, letting the capture thread run between them.
  void run_for(Duration d, Duration max_step = std::chrono::milliseconds(50));

  // Moves the driven clock until `done` holds, letting the capture thread run between steps.
  bool advance_until(const std::function<bool()>& done,
                     std::chrono::seconds limit = std::chrono::seconds(20));
  // Moves the driven clock by at least `d`, in the capture thread's steps.
  bool advance(Duration d);
  // Starts the session and waits until it controls the computer (the 600 ms timer) and the
  // first picture has arrived; the clock then reads 600 ms after the start.
  void start_in_control();
  // A Ping and its Pong: everything sent before it has been handled.
  void settle();
  // Acknowledges the newest frame received, if any; answers its number.
  std::uint64_t acknowledge_newest();

  // Ends the session from the host state's side and waits for its result: nothing for a clean
  // end, else the error's chained text.
  std::optional<std::string> end();
  // Waits for the session's own end (after the controller left, say), moving time as needed.
  std::optional<std::string> wait_end();
  // Drops the controller's end of the channel.
  void hang_up();
  std::uint64_t session_id() const;

  HarnessOptions options;
  zk::net::testing::AsyncRunner runner{3};
  asio::thread_pool pool{2};
  std::shared_ptr<ManualSessionClock> clock = std::make_shared<ManualSessionClock>();
  std::shared_ptr<TestScreen> screen = std::make_shared<TestScreen>();
  std::shared_ptr<InputRecord> input = std::make_shared<InputRecord>();
  std::atomic<int> task_managers{0};
  std::shared_ptr<Host> host;
  std::unique_ptr<EventReceiver> events;
  SessionSeams seams;
  Inbox inbox;
  std::atomic<int> input_starts{0};
  std::atomic<int> capture_opens{0};
  // The Downloads folder (files arrive in its "Zorvik" folder) and where blank listings start.
  zk::testsupport::TempDir downloads;
  zk::testsupport::TempDir start_folder;
  // This computer's clipboard, as the clipboard worker sees it.
  std::shared_ptr<GuardedClipboard> clipboard = std::make_shared<GuardedClipboard>();

 private:
  std::optional<zk::net::SecureChannel> controller_;
  std::optional<zk::net::SecureReceiver> controller_receiver_;
  std::optional<zk::net::testing::AsyncRunner::Handle<zk::Status>> session_;
  std::optional<zk::net::testing::AsyncRunner::Handle<int>> reader_;
  std::optional<zk::net::SecureSender> sender_;
  // Held by the seams: gone once every copy of them is, the capture thread's included.
  std::weak_ptr<int> token_;
  bool done_ = false;
  std::optional<std::string> error_;
  std::uint64_t pings_ = 1'000'000;
  std::optional<Instant> last_keep_alive_;
  std::uint64_t keep_alives_ = 0;
  std::uint64_t acknowledged_ = 0;
};

}  // namespace zorvik::host::session::testing
