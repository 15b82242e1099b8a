#include "session_harness.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <fmt/format.h>
#include "../../../net/tests/transport_pair.hpp"

#include "zk/media/input_event.hpp"
#include "zk/media/memory_desktop.hpp"
#include "zk/proto/key_codes.hpp"
#include "zk/proto/messages.hpp"
#include "zk/testsupport/memory_carrier.hpp"

namespace zorvik::host::session::testing {

namespace {

// The screen's monitor list, seen through a source of its own for each connection.
class ScreenDisplays final : public zk::media::DisplaySource {
 public:
  explicit ScreenDisplays(std::shared_ptr<TestScreen> screen) : screen_(std::move(screen)) {}
  zk::Result<std::vector<zk::media::MonitorInfo>> monitors() override {
    return screen_->monitors();
  }

 private:
  std::shared_ptr<TestScreen> screen_;
};

// Plain copies only: the fast path is never there.
class ScreenCapture final : public zk::media::CaptureBackend {
 public:
  explicit ScreenCapture(std::shared_ptr<TestScreen> screen)
      : screen_(std::move(screen)), displays_(screen_) {}
  zk::media::DisplaySource& displays() override { return displays_; }
  zk::Result<zk::media::CapturedFrame> poll(const zk::media::MonitorInfo& monitor) override {
    return screen_->copy(monitor);
  }
  zk::Result<std::unique_ptr<zk::media::DesktopDuplication>> duplicate(
      const zk::media::MonitorInfo&) override {
    return zk::fail(zk::Error::from_text("no fast path on this screen"));
  }
  std::uint16_t rotation(const zk::media::MonitorInfo&) override { return 0; }

 private:
  std::shared_ptr<TestScreen> screen_;
  ScreenDisplays displays_;
};

class RecordingBackend final : public zk::media::InputBackend {
 public:
  explicit RecordingBackend(std::shared_ptr<InputRecord> record) : record_(std::move(record)) {}
  zk::Status inject_move_abs(std::int32_t x, std::int32_t y) override {
    return add(fmt::format("move {} {}", x, y));
  }
  zk::Status inject_move_rel(std::int32_t dx, std::int32_t dy) override {
    return add(fmt::format("move by {} {}", dx, dy));
  }
  zk::Status inject_button(zk::proto::MouseButton button, bool down) override {
    return add(fmt::format("button {} {}", zk::media::button_name(button), down ? "down" : "up"));
  }
  zk::Status inject_scroll(std::int32_t dx, std::int32_t dy) override {
    return add(fmt::format("scroll {} {}", dx, dy));
  }
  zk::Status inject_key(zk::proto::Key key, bool down) override {
    return add(fmt::format("key {} {}", zk::proto::key_name(key), down ? "down" : "up"));
  }
  void set_bounds(const zk::media::Rect& b) override {
    (void)add(fmt::format("bounds {},{} {}x{}", b.x, b.y, b.width, b.height));
  }
  zk::media::KeyRepeatSettings key_repeat() override {
    zk::media::KeyRepeatSettings settings;
    settings.system_repeats = true;  // no repeats of held keys in the record
    return settings;
  }

 private:
  zk::Status add(std::string line) {
    record_->add(std::move(line));
    return {};
  }
  std::shared_ptr<InputRecord> record_;
};

}  // namespace

class GuardedClipboard::Layer final : public zk::media::ClipboardLayer {
  // Each call under the clipboard's lock.
  template <class F>
  auto locked(F&& f) {
    std::lock_guard lock(owner_->mutex_);
    ++owner_->looks_;
    return f();
  }

 public:
  explicit Layer(std::shared_ptr<GuardedClipboard> owner)
      : owner_(std::move(owner)), inner_(owner_->board_) {}
  zk::Result<std::string> get_text() override {
    return locked([&] { return inner_.get_text(); });
  }
  zk::Result<std::string> get_html() override {
    return locked([&] { return inner_.get_html(); });
  }
  zk::Result<zk::media::RgbaPicture> get_picture() override {
    return locked([&] { return inner_.get_picture(); });
  }
  zk::Status put_text(std::string_view text) override {
    return locked([&] { return inner_.put_text(text); });
  }
  zk::Status put_html(std::string_view html, std::optional<std::string_view> text) override {
    return locked([&] { return inner_.put_html(html, text); });
  }
  zk::Status put_picture(const zk::media::RgbaPicture& picture) override {
    return locked([&] { return inner_.put_picture(picture); });
  }
  zk::Status clear() override {
    return locked([&] { return inner_.clear(); });
  }
  std::uint32_t sequence_number() override {
    return locked([&] { return inner_.sequence_number(); });
  }

 private:
  std::shared_ptr<GuardedClipboard> owner_;
  zk::media::MemoryClipboardLayer inner_;
};

void GateClock::block_until(Instant) {
  std::unique_lock lock(mutex_);
  if (free_ > 0) {
    --free_;
    return;
  }
  waiting_ = true;
  changed_.notify_all();
  changed_.wait(lock, [&] { return open_; });
}

bool GateClock::wait_blocked() {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return waiting_; });
}

void GateClock::open() {
  std::lock_guard lock(mutex_);
  open_ = true;
  changed_.notify_all();
}

std::unique_ptr<zk::media::ClipboardLayer> GuardedClipboard::layer(
    std::shared_ptr<GuardedClipboard> owner) {
  return std::make_unique<Layer>(std::move(owner));
}

void TestScreen::set_monitors(std::vector<zk::media::MonitorInfo> monitors) {
  std::lock_guard lock(mutex_);
  monitors_ = std::move(monitors);
}

std::vector<zk::media::MonitorInfo> TestScreen::monitors() const {
  std::lock_guard lock(mutex_);
  return monitors_;
}

void TestScreen::set_colour(std::uint32_t rgb) {
  std::lock_guard lock(mutex_);
  colour_ = rgb;
}

void TestScreen::set_changing(bool changing) {
  std::lock_guard lock(mutex_);
  changing_ = changing;
}

int TestScreen::polls() const {
  std::lock_guard lock(mutex_);
  return polls_;
}

zk::media::CapturedFrame TestScreen::copy(const zk::media::MonitorInfo& monitor) {
  std::uint32_t rgb = 0;
  {
    std::lock_guard lock(mutex_);
    ++polls_;
    if (changing_) colour_ = (colour_ + 0x010203) & 0xFFFFFF;
    rgb = colour_;
  }
  return solid_picture(monitor.rect.width, monitor.rect.height, rgb);
}

void InputRecord::add(std::string line) {
  {
    std::lock_guard lock(mutex_);
    lines_.push_back(std::move(line));
  }
  changed_.notify_all();
}

std::vector<std::string> InputRecord::lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

bool InputRecord::wait_lines(std::size_t n, std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return lines_.size() >= n; });
}

std::vector<std::string> InputRecord::since(std::size_t from) const {
  std::lock_guard lock(mutex_);
  if (from >= lines_.size()) return {};
  return {lines_.begin() + static_cast<std::ptrdiff_t>(from), lines_.end()};
}

std::size_t InputRecord::size() const {
  std::lock_guard lock(mutex_);
  return lines_.size();
}

settings::Config session_test_config() {
  settings::Config config;
  config.device_name = "test-pc";
  config.keys = settings::DeviceKeys::generate();
  config.password_salt = "oKGio6SlpqeoqaqrrK2urw==";
  config.allow_direct = false;
  config.lan_discovery = false;
  config.chat_history = false;
  return config;
}

zk::media::CapturedFrame solid_picture(std::uint32_t width, std::uint32_t height,
                                       std::uint32_t rgb) {
  zk::media::CapturedFrame f;
  f.width = width;
  f.height = height;
  f.pixels.resize(std::size_t{width} * height * 4);
  for (std::size_t i = 0; i < f.pixels.size(); i += 4) {
    f.pixels[i] = static_cast<std::uint8_t>(rgb >> 16);
    f.pixels[i + 1] = static_cast<std::uint8_t>(rgb >> 8);
    f.pixels[i + 2] = static_cast<std::uint8_t>(rgb);
    f.pixels[i + 3] = 255;
  }
  return f;
}

void Inbox::add(HostToController message) {
  if (const auto* pong = std::get_if<zk::proto::to_controller::Pong>(&message);
      pong != nullptr && pong->value >= kKeepAlivePing)
    return;
  {
    std::lock_guard lock(mutex_);
    received_.push_back(std::move(message));
  }
  changed_.notify_all();
}

void Inbox::close(std::string why) {
  {
    std::lock_guard lock(mutex_);
    closed_ = std::move(why);
  }
  changed_.notify_all();
}

std::optional<HostToController> Inbox::take_until(
    const std::function<bool(const HostToController&)>& match, std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  std::optional<HostToController> found;
  changed_.wait_for(lock, limit, [&] {
    while (taken_ < received_.size()) {
      const HostToController& m = received_[taken_++];
      if (match(m)) {
        found = m;
        return true;
      }
    }
    return closed_.has_value();
  });
  return found;
}

std::optional<HostToController> Inbox::next_message(std::chrono::milliseconds limit) {
  return take_until(
      [](const HostToController& m) { return !is<zk::proto::to_controller::VideoFrame>(m); },
      limit);
}

std::vector<HostToController> Inbox::all() const {
  std::lock_guard lock(mutex_);
  return received_;
}

std::size_t Inbox::count(const std::function<bool(const HostToController&)>& match) const {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(std::count_if(received_.begin(), received_.end(), match));
}

bool Inbox::wait_count(const std::function<bool(const HostToController&)>& match, std::size_t n,
                       std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] {
    return static_cast<std::size_t>(std::count_if(received_.begin(), received_.end(), match)) >= n;
  });
}

bool Inbox::closed() const {
  std::lock_guard lock(mutex_);
  return closed_.has_value();
}

bool Inbox::wait_closed(std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return closed_.has_value(); });
}

SessionHarness::SessionHarness(HarnessOptions o) : options(std::move(o)) {
  if (options.monitors.empty()) {
    options.monitors = {zk::media::MonitorInfo{.handle = 1,
                                               .rect = {0, 0, options.width, options.height},
                                               .primary = true,
                                               .edid = {},
                                               .output_name = "screen"}};
  }
  screen->set_monitors(options.monitors);

  Host::Parts parts;
  parts.executor = runner.executor();
  parts.blocking = pool.get_executor();
  parts.data_folder = std::filesystem::temp_directory_path() / "zorvik-session-test-unused";
  parts.config = options.config;
  parts.device_kind = options.device_kind;
  parts.login_screen = options.login_screen;
  parts.bar = std::make_shared<QuietBar>();
  parts.seams = default_host_seams();
  parts.seams.clock = clock;
  parts.seams.os_description = [] { return std::string("Linux (test)"); };
  auto [h, e] = Host::create(std::move(parts));
  host = std::move(h);
  events = std::make_unique<EventReceiver>(std::move(e));

  auto token = std::make_shared<int>(0);
  seams.thread_clock = clock;
  const bool signed_in = options.signed_in;
  const bool login_screen = options.login_screen_enabled;
  seams.console_user_signed_in = [signed_in] { return signed_in; };
  seams.login_screen_enabled = [login_screen] { return login_screen; };
  seams.open_displays = [s = screen]() -> zk::Result<std::unique_ptr<zk::media::DisplaySource>> {
    return std::unique_ptr<zk::media::DisplaySource>(std::make_unique<ScreenDisplays>(s));
  };
  seams.open_capture = [s = screen, opens = &capture_opens,
                        token]() -> zk::Result<std::unique_ptr<zk::media::CaptureBackend>> {
    ++*opens;
    return std::unique_ptr<zk::media::CaptureBackend>(std::make_unique<ScreenCapture>(s));
  };
  seams.keep_awake = [] { return zk::media::KeepAwake{}; };
  seams.desktops = [] {
    return zk::media::memory_desktop_api(std::make_shared<zk::media::MemoryDesktops>());
  };
  seams.elevated_program = [] { return std::optional<std::string>(); };
  seams.encoder_options = [] {
    zk::media::VideoEncoderOptions encoder;
    encoder.encoder_setting = std::optional<std::string>("software");
    encoder.software.threads = 1;
    return encoder;
  };
  seams.raise_priority = false;
  seams.input = [starts = &input_starts, record = input] {
    ++*starts;
    zk::media::InputThreadOptions thread;
    thread.open_backend = [record] {
      return zk::Result<std::unique_ptr<zk::media::InputBackend>>(
          std::make_unique<RecordingBackend>(record));
    };
    thread.desktops = zk::media::memory_desktop_api(std::make_shared<zk::media::MemoryDesktops>());
    return thread;
  };
  seams.system_summary = [] {
    zk::proto::SystemSummary s;
    s.hostname = "test-pc";
    return s;
  };
  seams.cpu_usage = [] { return std::optional<float>(12.5f); };
  seams.send_ctrl_alt_del = [] { return false; };
  seams.open_task_manager = [count = &task_managers] { ++*count; };
  seams.downloads_folder = [folder = downloads.path()] { return folder; };
  seams.start_folder = [folder = start_folder.path()] { return folder; };
  seams.clipboard.open = [board = clipboard] {
    return zk::media::SystemClipboard(GuardedClipboard::layer(board));
  };
  seams.clipboard.watch = std::chrono::milliseconds(5);
  token_ = token;
}

SessionHarness::~SessionHarness() {
  if (session_ && !done_) (void)end();
  // The capture thread holds a copy of the seams until it has ended; it may be asleep on the
  // driven clock, so time moves until it is gone.
  seams = SessionSeams{};
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!token_.expired() && std::chrono::steady_clock::now() < give_up) {
    if (clock->blocked() > 0) {
      clock->advance_to_next_deadline();
    } else {
      (void)clock->wait_for_blocked(1, std::chrono::milliseconds(10));
    }
  }
  EXPECT_TRUE(token_.expired()) << "the capture thread did not end";
  // The controller's reading ends with the channel the session closed; only then do its parts
  // go.
  if (reader_) (void)reader_->get();
}

void SessionHarness::start() {
  auto [host_carrier, controller_carrier] =
      zk::testsupport::memory_carrier_pair(runner.executor(), options.carrier_frames);
  auto [initiator, responder] = zk::net::testing::transport_pair();
  zk::net::SecureChannel controller =
      zk::net::SecureChannel::create(std::move(controller_carrier), std::move(initiator));
  zk::net::secure::AcceptedPeer peer{
      zk::net::SecureChannel::create(std::move(host_carrier), std::move(responder)),
      "Ana",
      {},
      zk::proto::PeerVersion{options.version, std::min<std::uint16_t>(options.protocol, 18),
                             options.protocol},
      std::nullopt,
      zk::net::secure::PeerAuth::password(options.password_slot),
      options.level,
      2};
  controller_receiver_.emplace(std::move(controller.receiver));
  sender_.emplace(std::move(controller.sender));
  session_.emplace(
      runner.start(run_host_session(host, std::move(peer), "direct from 10.0.0.9", seams)));
  if (options.read) start_reading();
}

void SessionHarness::start_reading() {
  if (reader_) return;
  auto read_all = [](zk::net::SecureReceiver* receiver, Inbox* into) -> asio::awaitable<int> {
    for (;;) {
      auto bytes = co_await receiver->recv_bytes();
      if (!bytes) {
        into->close(bytes.error().chained_text());
        co_return 0;
      }
      auto message = zk::proto::decode_host_to_controller(*bytes);
      if (!message) {
        into->close("undecodable message");
        co_return 0;
      }
      into->add(std::move(*message));
    }
  };
  reader_.emplace(runner.start(read_all(&*controller_receiver_, &inbox)));
}

void SessionHarness::send_raw(std::vector<std::uint8_t> bytes) {
  auto go = [](zk::net::SecureSender* s,
               std::vector<std::uint8_t> b) -> asio::awaitable<zk::Status> {
    co_return co_await s->send_bytes(b);
  };
  auto sent = runner.run(go(&*sender_, std::move(bytes)));
  ASSERT_TRUE(sent) << sent.error().chained_text();
}

void SessionHarness::send(ControllerToHost message) {
  auto go = [](zk::net::SecureSender* s, ControllerToHost m) -> asio::awaitable<zk::Status> {
    co_return co_await s->send_bytes(zk::proto::encode(m));
  };
  auto sent = runner.run(go(&*sender_, std::move(message)));
  ASSERT_TRUE(sent) << sent.error().chained_text();
}

bool SessionHarness::step(const std::function<void()>& between) {
  if (!clock->wait_for_blocked(1)) return false;
  if (between) between();
  clock->advance_to_next_deadline();
  return true;
}

void SessionHarness::run_for(Duration d, Duration max_step) {
  const Instant until = clock->now() + d;
  while (clock->now() < until) {
    const Duration left = until - clock->now();
    clock->advance(std::min(left, max_step));
    (void)clock->wait_for_blocked(1, std::chrono::milliseconds(200));
  }
}

bool SessionHarness::advance_until(const std::function<bool()>& done, std::chrono::seconds limit) {
  const auto give_up = std::chrono::steady_clock::now() + limit;
  if (!last_keep_alive_) last_keep_alive_ = clock->now();
  while (!done()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    if (options.keep_alive && sender_ && !done_ &&
        clock->now() - *last_keep_alive_ >= std::chrono::seconds(10)) {
      last_keep_alive_ = clock->now();
      auto go = [](zk::net::SecureSender* s, std::uint64_t n) -> asio::awaitable<zk::Status> {
        co_return co_await s->send_bytes(
            zk::proto::encode(ControllerToHost{zk::proto::to_host::Ping{n}}));
      };
      // A session that has ended no longer takes it; that is no failure here.
      (void)runner.run(go(&*sender_, kKeepAlivePing + ++keep_alives_));
    }
    if (clock->blocked() > 0) {
      clock->advance_to_next_deadline();
    } else {
      (void)clock->wait_for_blocked(1, std::chrono::milliseconds(5));
    }
  }
  return true;
}

bool SessionHarness::advance(Duration d) {
  const Instant until = clock->now() + d;
  return advance_until([&] { return clock->now() >= until; });
}

void SessionHarness::start_in_control() {
  const Instant t0 = clock->now();
  start();
  // The capture thread's first pause is shorter than the wait for control, and it has begun
  // when the clock moves, so its first picture needs no more time.
  ASSERT_TRUE(clock->wait_for_blocked(1));
  ASSERT_TRUE(clock->wait_for_deadline(t0 + kAutoControlDelay));
  clock->advance(kAutoControlDelay);
  ASSERT_TRUE(inbox.take_until(is<zk::proto::to_controller::Access>).has_value());
  // The clock stays put while the picture is encoded and sent, however long that takes: the
  // session's own seconds (its ticks, its statistics) have not begun when this returns.
  ASSERT_TRUE(inbox.wait_count(is<zk::proto::to_controller::VideoFrame>, 1));
  // The input thread's first line: the bounds it started with.
  ASSERT_TRUE(input->wait_lines(1));
}

void SessionHarness::settle() {
  const std::uint64_t n = ++pings_;
  send(zk::proto::to_host::Ping{n});
  ASSERT_TRUE(inbox.wait_count(
      [n](const HostToController& m) {
        const auto* pong = std::get_if<zk::proto::to_controller::Pong>(&m);
        return pong != nullptr && pong->value == n;
      },
      1));
}

std::uint64_t SessionHarness::acknowledge_newest() {
  std::uint64_t newest = 0;
  for (const auto& m : inbox.all()) {
    if (const auto* f = std::get_if<zk::proto::to_controller::VideoFrame>(&m))
      newest = std::max(newest, f->frame);
  }
  if (newest > acknowledged_) {
    acknowledged_ = newest;
    send(zk::proto::to_host::VideoAck{newest});
  }
  return newest;
}

std::uint64_t SessionHarness::session_id() const {
  auto status = host->status();
  return status.sessions.empty() ? 0 : status.sessions.front().id;
}

std::optional<std::string> SessionHarness::wait_end() {
  if (done_ || !session_) return error_;
  // The session waits 100 ms on the driven clock before it lets the writer go.
  std::atomic<bool> finished{false};
  std::thread mover([&] {
    while (!finished) {
      const Instant deadline = clock->now() + kFinalSendTime;
      if (clock->wait_for_deadline(deadline, std::chrono::milliseconds(20)))
        clock->advance(kFinalSendTime);
    }
  });
  zk::Status status = session_->get();
  finished = true;
  mover.join();
  done_ = true;
  if (!status) error_ = status.error().chained_text();
  return error_;
}

std::optional<std::string> SessionHarness::end() {
  if (!done_) host->disconnect_all();
  return wait_end();
}

void SessionHarness::hang_up() {
  sender_.reset();
}

}  // namespace zorvik::host::session::testing
