// A host session at 1920x1080 over loopback, from the painted screen to the controller's
// decoded picture, beside the bare path on the same Xvfb in the same run: the screen capturer,
// the encoder and the decoder called back to back. Two screens: one that changes every frame
// (frames per second, and the time from a painted change to its decoded picture) and one that
// changes like typing (video bytes per second). The summary prints the ratios against the
// targets: 0.9 of the bare rate, a latency within the bare per-frame time plus one interval,
// at most 1.2 times the bare bytes. Every frame carries the stamps of its steps (damage,
// capture, conversion, encoding, writing, reading, decoding); the summary prints the median and
// 95th percentile of each step beside the totals. Last, a still screen for 60 s: the host's
// processor time (target: under 0.5 % of a core).
#include <benchmark/benchmark.h>

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>

#include "bench_host.hpp"
#include "process_cpu.hpp"
#include "zk/base/log.hpp"
#include "zk/media/frame_trace.hpp"
#include "zk/media/openh264_decoder.hpp"
#include "zk/media/screen_capturer.hpp"
#include "zk/media/video_encoder.hpp"
#include "zk/media/x11_capture.hpp"
#include "zk/net/secure_connect.hpp"
#include "zk/proto/messages.hpp"
#include "zk/testsupport/x_client.hpp"
#include "zk/testsupport/xvfb.hpp"

namespace {

namespace asio = boost::asio;
namespace tc = zk::proto::to_controller;
namespace th = zk::proto::to_host;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using asio::ip::tcp;

constexpr std::uint16_t kWidth = 1920;
constexpr std::uint16_t kHeight = 1080;
constexpr auto kRun = 6s;
// The session's frame rate is capped by the quality preset (Balanced: 60).
constexpr double kSessionCap = 60;

struct Results {
  double bare_fps = 0, session_fps = 0;
  double bare_frame_ms = 0, session_latency_ms = 0;
  double bare_bytes = 0, session_bytes = 0;
  double still_core_percent = 0, still_server_percent = 0, still_empty_per_second = 0;
} g;

// Captures that found nothing new, as the capture loop's statistics lines count them.
std::atomic<std::uint64_t> g_unchanged_captures{0};

// Passes warnings on; takes the count out of each statistics line of the capture loop.
class StatisticsSink final : public zk::log::Sink {
 public:
  explicit StatisticsSink(std::unique_ptr<zk::log::Sink> out) : out_(std::move(out)) {}
  void write_line(std::string_view line) override {
    if (line.find(" DEBUG ") == std::string_view::npos) {
      out_->write_line(line);
      return;
    }
    const std::string_view mark = " unchanged captures";
    const auto end = line.find(mark);
    if (line.find("video: ") == std::string_view::npos || end == std::string_view::npos) return;
    const auto start = line.rfind(' ', end - 1);
    if (start == std::string_view::npos) return;
    g_unchanged_captures +=
        std::strtoull(std::string(line.substr(start + 1, end - start - 1)).c_str(), nullptr, 10);
  }

 private:
  std::unique_ptr<zk::log::Sink> out_;
};

std::optional<zk::testsupport::Xvfb> g_xvfb;

using zk::media::FrameTrace;
using zk::media::TraceStep;

// The stamps of every frame of one session, by frame number.
class TraceBook {
 public:
  void record(std::uint64_t frame, TraceStep step, Clock::time_point when) {
    std::lock_guard lock(mutex_);
    frames_[frame].stamp(step, when);
  }
  std::optional<FrameTrace> of(std::uint64_t frame) {
    std::lock_guard lock(mutex_);
    auto it = frames_.find(frame);
    if (it == frames_.end()) return std::nullopt;
    return it->second;
  }
  std::vector<FrameTrace> between(std::uint64_t first, std::uint64_t last) {
    std::lock_guard lock(mutex_);
    std::vector<FrameTrace> out;
    for (auto it = frames_.lower_bound(first); it != frames_.end() && it->first <= last; ++it)
      out.push_back(it->second);
    return out;
  }

 private:
  std::mutex mutex_;
  std::map<std::uint64_t, FrameTrace> frames_;
};

// Milliseconds of each step: from the stamp before it (or, for the first, from `origin`).
struct StepTimes {
  static constexpr TraceStep kSteps[] = {
      TraceStep::kDamage, TraceStep::kCapture, TraceStep::kConvert, TraceStep::kEncode,
      TraceStep::kWrite,  TraceStep::kRead,    TraceStep::kDecode};
  std::vector<double> step[std::size(kSteps)];
  std::vector<double> total;

  void add(const FrameTrace& t, std::optional<Clock::time_point> origin) {
    std::optional<Clock::time_point> before = origin;
    for (std::size_t i = 0; i < std::size(kSteps); ++i) {
      if (!t.has(kSteps[i])) {
        before.reset();
        continue;
      }
      if (before && t[kSteps[i]] >= *before)
        step[i].push_back(
            std::chrono::duration<double, std::milli>(t[kSteps[i]] - *before).count());
      before = t[kSteps[i]];
    }
    const TraceStep first = origin ? TraceStep::kDamage : TraceStep::kCapture;
    const Clock::time_point start = origin ? *origin : t[first];
    if ((origin || t.has(first)) && t.has(TraceStep::kDecode))
      total.push_back(
          std::chrono::duration<double, std::milli>(t[TraceStep::kDecode] - start).count());
  }
};

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t i = std::min(v.size() - 1, static_cast<std::size_t>(p * (v.size() - 1) + 0.5));
  return v[i];
}

void print_steps(const char* title, const char* first_step, const StepTimes& times) {
  std::printf("%s (median / p95 ms, %zu frames):\n", title, times.total.size());
  for (std::size_t i = 0; i < std::size(StepTimes::kSteps); ++i) {
    const std::string_view name = zk::media::trace_step_name(StepTimes::kSteps[i]);
    const char* from =
        i == 0 ? first_step : zk::media::trace_step_name(StepTimes::kSteps[i - 1]).data();
    if (times.step[i].empty()) continue;
    std::printf("  %-8s -> %-8s %7.2f / %7.2f\n", from, std::string(name).c_str(),
                percentile(times.step[i], 0.5), percentile(times.step[i], 0.95));
  }
  std::printf("  %-20s %7.2f / %7.2f\n", "total", percentile(times.total, 0.5),
              percentile(times.total, 0.95));
}

StepTimes g_changing_steps, g_marker_steps;

const std::string* display() {
  if (!g_xvfb) {
    auto started = zk::testsupport::Xvfb::start();
    if (!started) return nullptr;
    g_xvfb.emplace(std::move(*started));
  }
  return &g_xvfb->display();
}

// Paints the whole screen a new shade, or a "typed" glyph after the last one.
class Painter {
 public:
  explicit Painter(zk::testsupport::XClient client) : x_(std::move(client)) {}
  void whole(int n) {
    (void)x_.fill(0, 0, kWidth, kHeight, 0x203040 + static_cast<std::uint32_t>(n % 64) * 0x020202);
    // Text-like stripes so that the picture is not flat.
    for (int row = 0; row < 8; ++row) {
      (void)x_.fill(static_cast<std::int16_t>(60 + (n * 7) % 200),
                    static_cast<std::int16_t>(100 + row * 110), 1200, 14, 0xE0E0E0);
    }
  }
  void glyph(int n) {
    const int column = n % 150;
    const int line = (n / 150) % 40;
    (void)x_.fill(static_cast<std::int16_t>(40 + column * 12),
                  static_cast<std::int16_t>(60 + line * 24), 8, 14, 0x101010);
  }
  void clear() { (void)x_.fill(0, 0, kWidth, kHeight, 0xF0F0F0); }
  void marker(std::uint32_t rgb) { (void)x_.fill(0, 0, 32, 32, rgb); }

 private:
  zk::testsupport::XClient x_;
};

std::optional<Painter> painter() {
  const std::string* d = display();
  if (d == nullptr) return std::nullopt;
  auto client = zk::testsupport::XClient::connect(*d);
  if (!client) return std::nullopt;
  return Painter(std::move(*client));
}

bool marker_is(const zk::media::RgbaPicture& picture, std::uint32_t rgb) {
  const std::uint8_t* p = &picture.pixels[(16 * std::size_t{kWidth} + 16) * 4];
  auto near = [](std::uint8_t got, std::uint32_t want) {
    return std::abs(int(got) - int(want & 0xFF)) < 24;
  };
  return near(p[0], rgb >> 16) && near(p[1], rgb >> 8) && near(p[2], rgb);
}

zk::media::VideoEncoderOptions quiet_software() {
  zk::media::VideoEncoderOptions options;
  options.encoder_setting = std::optional<std::string>("software");
  return options;
}

// ---- The bare path ----

struct BarePath {
  zk::media::ScreenCapturer capturer;
  zk::media::VideoEncoder encoder{8'000'000, 60, false, quiet_software()};
  zk::media::VideoDecoder decoder;
  std::optional<zk::media::RgbaPicture> picture;
  std::size_t bytes = 0;

  // One captured picture through the encoder and the decoder; false when nothing was new.
  bool once() {
    auto frame = capturer.next_frame(16ms);
    if (!frame || *frame == nullptr) return false;
    auto encoded = encoder.encode((*frame)->pixels, (*frame)->width, (*frame)->height);
    if (!encoded || encoded->data.empty()) return false;
    bytes += encoded->data.size();
    auto decoded = decoder.decode(encoded->data);
    if (decoded && *decoded) picture = std::move(**decoded);
    return true;
  }
};

std::optional<BarePath> bare_path() {
  const std::string* d = display();
  if (d == nullptr) return std::nullopt;
  auto backend = zk::media::open_x11_capture_backend(d->c_str());
  if (!backend) return std::nullopt;
  auto capturer = zk::media::ScreenCapturer::open_with(std::move(*backend), 0, false);
  auto decoder = zk::media::VideoDecoder::create();
  if (!capturer || !decoder) return std::nullopt;
  return BarePath{
      std::move(*capturer), {8'000'000, 60, false, quiet_software()}, std::move(*decoder), {}, 0};
}

void BM_BarePathChangingScreen(benchmark::State& state) {
  auto paint = painter();
  auto path = bare_path();
  if (!paint || !path) {
    state.SkipWithError("Xvfb or the capture cannot start");
    return;
  }
  for (auto _ : state) {
    int n = 0;
    int pictures = 0;
    const auto start = Clock::now();
    while (Clock::now() - start < kRun) {
      paint->whole(n++);
      pictures += path->once();
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(seconds);
    g.bare_fps = pictures / seconds;
    g.bare_frame_ms = 1000.0 * seconds / std::max(pictures, 1);
  }
  state.counters["fps"] = g.bare_fps;
}

void BM_BarePathTyping(benchmark::State& state) {
  auto paint = painter();
  auto path = bare_path();
  if (!paint || !path) {
    state.SkipWithError("Xvfb or the capture cannot start");
    return;
  }
  paint->clear();
  (void)path->once();
  for (auto _ : state) {
    path->bytes = 0;
    const auto start = Clock::now();
    int n = 0;
    // A glyph every 33 ms, as a quick typist's screen changes.
    while (Clock::now() - start < kRun) {
      const auto next = start + n * 33ms;
      paint->glyph(n++);
      (void)path->once();
      std::this_thread::sleep_until(next + 33ms);
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(seconds);
    g.bare_bytes = path->bytes / seconds;
  }
  state.counters["bytes_per_second"] = g.bare_bytes;
}

// ---- The session ----

// A host with its direct listener and a controller that decodes and acknowledges every frame.
class Session {
 public:
  bool start() {
    const std::string* d = display();
    if (d == nullptr) return false;
    port_ = zk_bench::free_loopback_port();
    auto seams = zorvik::host::session::system_session_seams(*d);
    seams.console_user_signed_in = [] { return true; };
    seams.trace = [book = book_](std::uint64_t frame, TraceStep step, Clock::time_point when) {
      book->record(frame, step, when);
    };
    auto parts = zk_bench::bench_host_parts(
        port_, std::move(seams), host_io_.get_executor(), pool_.get_executor(),
        std::filesystem::temp_directory_path() / "zorvik-bench-unused");
    auto [host, events] = zorvik::host::Host::create(std::move(parts));
    host_ = host;
    events_.emplace(std::move(events));
    host_threads_.emplace_back([this] { host_io_.run(); });
    host_threads_.emplace_back([this] { host_io_.run(); });
    host_->new_password();
    host_->start_services();
    const auto give_up = Clock::now() + 10s;
    while (host_->status().direct_port != port_) {
      if (Clock::now() > give_up) return false;
      (void)events_->pop_wait_for(20ms);
    }
    auto connected = asio::co_spawn(io_, zk_bench::dial_bench_host(port_, host_->status().otp),
                                    asio::use_future);
    controller_thread_ = std::thread([this] { io_.run(); });
    peer_ = connected.get();
    if (!peer_) return false;
    asio::co_spawn(io_, read_all(), asio::detached);
    // The session may use the preset's whole frame rate.
    send(th::SetMaxFps{60});
    return true;
  }

  ~Session() {
    if (host_) zk_bench::stop_bench_host(*host_, *events_);
    guard_.reset();
    host_guard_.reset();
    io_.stop();
    host_io_.stop();
    if (controller_thread_.joinable()) controller_thread_.join();
    for (auto& t : host_threads_)
      t.join();
  }

  void send(zk::proto::ControllerToHost message) {
    auto bytes = std::make_shared<std::vector<std::uint8_t>>(zk::proto::encode(message));
    asio::co_spawn(
        io_,
        [](zk::testsupport::SendTurns* turns, zk::net::SecureSender* s,
           std::shared_ptr<std::vector<std::uint8_t>> b) -> asio::awaitable<void> {
          (void)co_await turns->send(*s, *b);
        }(&turns_, &peer_->channel.sender, bytes),
        asio::use_future)
        .get();
  }

  // The thread of the controller's side, which is no part of the host.
  pthread_t controller_handle() { return controller_thread_.native_handle(); }
  std::uint64_t frames() const { return frames_.load(); }
  std::uint64_t last_frame() const { return last_frame_.load(); }
  TraceBook& book() { return *book_; }
  std::uint64_t bytes() const { return bytes_.load(); }
  // Waits until the decoded picture shows `rgb` at the marker; answers when it did.
  std::optional<Clock::time_point> wait_marker(std::uint32_t rgb, Clock::duration limit,
                                               std::uint64_t* frame = nullptr) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, limit, [&] { return picture_ && marker_is(*picture_, rgb); }))
      return std::nullopt;
    if (frame != nullptr) *frame = seen_frame_;
    return seen_at_;
  }

 private:
  asio::awaitable<void> read_all() {
    auto decoder = zk::media::VideoDecoder::create();
    if (!decoder) co_return;
    for (;;) {
      auto bytes = co_await peer_->channel.receiver.recv_bytes();
      if (!bytes) co_return;
      auto message = zk::proto::decode_host_to_controller(*bytes);
      if (!message) continue;
      auto* frame = std::get_if<tc::VideoFrame>(&*message);
      if (frame == nullptr) continue;
      book_->record(frame->frame, TraceStep::kRead, Clock::now());
      bytes_ += frame->data.size();
      auto picture = (*decoder).decode(frame->data);
      if (picture && *picture) {
        const auto decoded = Clock::now();
        book_->record(frame->frame, TraceStep::kDecode, decoded);
        {
          std::lock_guard lock(mutex_);
          picture_ = std::move(**picture);
          seen_at_ = decoded;
          seen_frame_ = frame->frame;
        }
        changed_.notify_all();
      }
      last_frame_ = frame->frame;
      ++frames_;
      const std::vector<std::uint8_t> ack =
          zk::proto::encode(zk::proto::ControllerToHost{th::VideoAck{frame->frame}});
      if (!co_await turns_.send(peer_->channel.sender, ack)) co_return;
    }
  }

  asio::io_context io_;
  zk::testsupport::SendTurns turns_{io_.get_executor()};
  asio::io_context host_io_;
  asio::executor_work_guard<asio::io_context::executor_type> guard_ = asio::make_work_guard(io_);
  asio::executor_work_guard<asio::io_context::executor_type> host_guard_ =
      asio::make_work_guard(host_io_);
  asio::thread_pool pool_{2};
  std::uint16_t port_ = 0;
  std::shared_ptr<zorvik::host::Host> host_;
  std::optional<zorvik::host::EventReceiver> events_;
  std::vector<std::thread> host_threads_;
  std::thread controller_thread_;
  std::optional<zk::net::secure::ConnectedHost> peer_;
  std::shared_ptr<TraceBook> book_ = std::make_shared<TraceBook>();
  std::atomic<std::uint64_t> frames_{0};
  std::atomic<std::uint64_t> last_frame_{0};
  std::uint64_t seen_frame_ = 0;
  std::atomic<std::uint64_t> bytes_{0};
  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<zk::media::RgbaPicture> picture_;
  Clock::time_point seen_at_{};
};

void BM_SessionChangingScreen(benchmark::State& state) {
  auto paint = painter();
  Session session;
  if (!paint || !session.start()) {
    state.SkipWithError("Xvfb or the session cannot start");
    return;
  }
  // Past the start (the capture thread's first pause and the first keyframe).
  paint->whole(0);
  (void)session.wait_marker(0x203040, 5s);
  for (auto _ : state) {
    const std::uint64_t before = session.frames();
    const std::uint64_t first = session.last_frame() + 1;
    const auto start = Clock::now();
    int n = 1;
    while (Clock::now() - start < kRun)
      paint->whole(n++);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(seconds);
    g.session_fps = static_cast<double>(session.frames() - before) / seconds;
    for (const FrameTrace& t : session.book().between(first, session.last_frame()))
      g_changing_steps.add(t, std::nullopt);
  }
  // Latency: a marker painted on a still screen until it is decoded, at gaps that fall at
  // different points of the frame interval.
  std::vector<double> latencies;
  for (int i = 0; i < 60; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(40 + (i * 7) % 23));
    const std::uint32_t rgb = i % 2 == 0 ? 0xFF2020 : 0x20FF20;
    const auto painted = Clock::now();
    paint->marker(rgb);
    std::uint64_t frame = 0;
    if (auto seen = session.wait_marker(rgb, 3s, &frame)) {
      latencies.push_back(std::chrono::duration<double, std::milli>(*seen - painted).count());
      // The writer's stamp may come a moment after the controller has the frame.
      std::this_thread::sleep_for(2ms);
      if (auto t = session.book().of(frame)) g_marker_steps.add(*t, painted);
    }
  }
  g.session_latency_ms = percentile(latencies, 0.5);
  state.counters["fps"] = g.session_fps;
  state.counters["latency_ms"] = g.session_latency_ms;
}

void BM_SessionTyping(benchmark::State& state) {
  auto paint = painter();
  Session session;
  if (!paint || !session.start()) {
    state.SkipWithError("Xvfb or the session cannot start");
    return;
  }
  paint->clear();
  (void)session.wait_marker(0xF0F0F0, 5s);
  for (auto _ : state) {
    const std::uint64_t before = session.bytes();
    const auto start = Clock::now();
    int n = 0;
    while (Clock::now() - start < kRun) {
      const auto next = start + n * 33ms;
      paint->glyph(n++);
      std::this_thread::sleep_until(next + 33ms);
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(seconds);
    g.session_bytes = static_cast<double>(session.bytes() - before) / seconds;
  }
  state.counters["bytes_per_second"] = g.session_bytes;
}

double clock_seconds(clockid_t clock) {
  timespec t{};
  (void)::clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The host's processor seconds so far: this process's, threads that ended included, but for
// the benchmark's own thread and the controller's.
double host_seconds(Session& session) {
  clockid_t controller{};
  if (::pthread_getcpuclockid(session.controller_handle(), &controller) != 0) return 0;
  return clock_seconds(CLOCK_PROCESS_CPUTIME_ID) - clock_seconds(CLOCK_THREAD_CPUTIME_ID) -
         clock_seconds(controller);
}

// A still screen for 60 s after a picture, the controller saying it is there every second as
// the viewer does: the host's processor time, the X server's beside it, and how many captures a
// second found nothing new (from the capture loop's statistics lines). Target: under 0.5 % of a
// core.
void BM_SessionStillScreen(benchmark::State& state) {
  auto paint = painter();
  Session session;
  if (!paint || !session.start()) {
    state.SkipWithError("Xvfb or the session cannot start");
    return;
  }
  paint->clear();
  paint->marker(0x2040F0);
  (void)session.wait_marker(0x2040F0, 5s);
  const auto wait_pinging = [&](std::chrono::seconds span) {
    for (auto left = span; left > 0s; left -= 1s) {
      std::this_thread::sleep_for(1s);
      session.send(th::Ping{0});
    }
  };
  // Past the loop's quick captures just after a change.
  wait_pinging(12s);
  for (auto _ : state) {
    const double before = host_seconds(session);
    const double server_before = zk::bench::cpu_seconds(g_xvfb->pid());
    const std::uint64_t empty_before = g_unchanged_captures.load();
    const auto start = Clock::now();
    wait_pinging(60s);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(seconds);
    g.still_core_percent = 100.0 * (host_seconds(session) - before) / seconds;
    g.still_server_percent =
        100.0 * (zk::bench::cpu_seconds(g_xvfb->pid()) - server_before) / seconds;
    g.still_empty_per_second =
        static_cast<double>(g_unchanged_captures.load() - empty_before) / seconds;
  }
  state.counters["host_core_percent"] = g.still_core_percent;
  state.counters["x_server_core_percent"] = g.still_server_percent;
  state.counters["empty_captures_per_second"] = g.still_empty_per_second;
}

BENCHMARK(BM_BarePathChangingScreen)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SessionChangingScreen)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BarePathTyping)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SessionTyping)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SessionStillScreen)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  // Warnings as always; the capture loop's statistics lines are counted, not shown.
  zk::log::Filter filter(zk::log::Level::Warn);
  filter.set("zorvik::host::session", zk::log::Level::Debug);
  zk::log::replace_for_tests(std::make_unique<StatisticsSink>(zk::log::stderr_sink()), filter);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (g.bare_fps > 0 && g.session_fps > 0) {
    const double reachable = std::min(g.bare_fps, kSessionCap);
    const double interval_ms = 1000.0 / std::min(g.bare_fps, kSessionCap);
    std::printf(
        "host session: %.1f fps beside the bare path's %.1f (capped at %.0f): ratio %.2f "
        "(target >= 0.9); latency %.1f ms against %.1f ms per frame plus %.1f ms (target: "
        "within)\n",
        g.session_fps, g.bare_fps, kSessionCap, g.session_fps / reachable, g.session_latency_ms,
        g.bare_frame_ms, interval_ms);
  }
  if (g.bare_bytes > 0 && g.session_bytes > 0) {
    std::printf(
        "host session typing: %.0f bytes/s beside the bare path's %.0f: ratio %.2f "
        "(target <= 1.2)\n",
        g.session_bytes, g.bare_bytes, g.session_bytes / g.bare_bytes);
  }
  if (g.still_empty_per_second > 0 || g.still_core_percent > 0) {
    double load[3] = {0, 0, 0};
    (void)::getloadavg(load, 3);
    std::printf(
        "host session on a still screen for 60 s: %.2f %% of a core (target < 0.5), the X "
        "server %.2f %%, %.1f captures a second found nothing new; machine load %.1f\n",
        g.still_core_percent, g.still_server_percent, g.still_empty_per_second, load[0]);
  }
  print_steps("host session steps, screen changing every frame", "capture", g_changing_steps);
  print_steps("host session steps, a 32x32 marker on a still screen", "painted", g_marker_steps);
  g_xvfb.reset();
  return 0;
}
