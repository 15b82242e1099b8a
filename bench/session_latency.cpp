// From the host's screen to the viewer's window, on two Xvfb displays in one run: the host's
// display (1920x1080) and the viewer's (2560x1600). Three viewers are measured against one host
// session over loopback:
// - the bare path: capture, encoding, decoding and presenting in a plain window called back to
//   back on one thread, the picture shown 1:1 (the reference);
// - the program itself as a person runs it: `zorvik --connect` with default settings, the
//   password typed in and full screen chosen from its View menu; once with the default quality
//   (Balanced, 30 pictures a second) and once with "Optimize speed" set in its settings;
// - the session window alone in a small window of its own asking for 60 pictures a second.
// For each: the time from a painted 200x200 change and from a full-screen change on the host's
// display to the same colour on the viewer's display (200 samples each); then three 6 s
// phases, typing echoed on the host's screen, a page scrolling, and a 600x400 window moving:
// the viewer's processor time in each, the host's while typing, and the pictures a second the
// viewer shows of the moving window (counted on its display).
// Targets: the program's full-screen and 200x200 medians within 1.1 times the bare path's, its
// processor use while moving at most 1.5 times the bare path's and at most 10 % of a core while
// typing; at least 29 pictures a second at the limit of 30 and 57 at 60.
#include <benchmark/benchmark.h>

#include <GL/gl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>

#include "bare_window.hpp"
#include "bench_host.hpp"
#include "latency_screens.hpp"
#include "process_cpu.hpp"
#include "program_viewer.hpp"
#include "zk/base/log.hpp"
#include "zk/media/openh264_decoder.hpp"
#include "zk/media/screen_capturer.hpp"
#include "zk/media/video_encoder.hpp"
#include "zk/media/x11_capture.hpp"
#include "zk/testsupport/child_process.hpp"
#include "zk/testsupport/test_server.hpp"
#include "zk/testsupport/x_client.hpp"
#include "zk/testsupport/xvfb.hpp"
#include "zorvik/host/settings/config.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using zk::bench::PixelReader;

constexpr std::uint16_t kWidth = 1920;
constexpr std::uint16_t kHeight = 1080;
constexpr std::uint16_t kViewerWidth = 2560, kViewerHeight = 1600;
constexpr int kSamples = 200;
// The painted square, in the middle of the host's screen.
constexpr std::int16_t kBoxX = 860, kBoxY = 440;
constexpr std::uint16_t kBox = 200;
constexpr std::uint32_t kGround = 0x606060;
constexpr std::uint32_t kFind = 0xFF00FF;
constexpr std::uint32_t kBoxColours[] = {0xF03020, 0x20E040};
constexpr std::uint32_t kScreenColours[] = {0x2040F0, 0xE0E020};
constexpr std::uint32_t kMovingColour = 0x3060A0;
// ZK_BENCH_PHASE_SECONDS makes the phases longer, for a profiler to look at one.
const std::chrono::seconds kPhase{
    std::getenv("ZK_BENCH_PHASE_SECONDS") ? std::atoi(std::getenv("ZK_BENCH_PHASE_SECONDS")) : 6};
constexpr auto kBareInterval = 33ms;  // the bare path takes pictures as the program does at 30

double ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * (v.size() - 1) + 0.5))];
}

double thread_cpu_seconds() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// What one viewer did.
struct Figures {
  std::vector<double> box, screen;
  double moving_pictures = 0;  // a second, on the viewer's display
  double viewer_typing = 0, viewer_scrolling = 0, viewer_moving = 0;  // % of a core
  double host_typing = 0;
  double received = 0, decoded = 0;  // a second while moving, when the viewer tells them
};

Figures g_bare, g_balanced, g_speed, g_session;

struct Displays {
  zk::testsupport::Xvfb host;
  zk::testsupport::Xvfb viewer;
};
std::optional<Displays> g_displays;

Displays* displays() {
  if (!g_displays) {
    auto host = zk::testsupport::Xvfb::start();
    zk::testsupport::XvfbOptions options;
    options.screen = "2560x1600x24";
    auto viewer = zk::testsupport::Xvfb::start(options);
    if (!host || !viewer) return nullptr;
    g_displays.emplace(Displays{std::move(*host), std::move(*viewer)});
  }
  return &*g_displays;
}

// Paints the host's screen.
struct Painter {
  zk::testsupport::XClient x;
  void ground() { (void)x.fill(0, 0, kWidth, kHeight, kGround); }
  void box(std::uint32_t rgb) { (void)x.fill(kBoxX, kBoxY, kBox, kBox, rgb); }
  void screen(std::uint32_t rgb) { (void)x.fill(0, 0, kWidth, kHeight, rgb); }
};

std::optional<Painter> painter(const std::string& display) {
  auto client = zk::testsupport::XClient::connect(display);
  if (!client) return std::nullopt;
  return Painter{std::move(*client)};
}

// Where the viewer shows the host's screen: the middle of the painted square and how many
// viewer pixels a host pixel takes.
struct Placement {
  std::pair<std::int16_t, std::int16_t> at;
  double scale = 1;
  // The viewer's row that shows host row `y`.
  std::int16_t row_of(int y) const {
    return static_cast<std::int16_t>(at.second + (y - (kBoxY + kBox / 2)) * scale);
  }
};

// The samples of one way to the viewer's window: `show` makes the painted change visible there
// (for the bare path it runs the whole path; for the others it does nothing).
template <class Show>
bool sample(Painter& paint, PixelReader& pixels, std::pair<std::int16_t, std::int16_t> at,
            Show show, Figures& out) {
  for (int i = 0; i < 2 * kSamples; ++i) {
    const bool full = i % 2 == 1;
    const int n = i / 2;
    const std::uint32_t rgb = full ? kScreenColours[n % 2] : kBoxColours[n % 2];
    // Every full-screen change is followed by the grey ground again, so that both kinds start
    // from a still screen; the pauses fall at different points of any frame interval.
    std::this_thread::sleep_for(std::chrono::milliseconds(30 + (i * 7) % 23));
    const auto painted = Clock::now();
    if (full) {
      paint.screen(rgb);
    } else {
      paint.box(rgb);
    }
    std::optional<Clock::time_point> seen;
    const auto give_up = painted + 3s;
    while (!seen && Clock::now() < give_up) {
      show();
      seen = pixels.wait_for(at, rgb, 2ms);
    }
    if (!seen) return false;
    (full ? out.screen : out.box).push_back(ms(*seen - painted));
    if (full) {
      paint.ground();
      const auto back = Clock::now() + 3s;
      while (Clock::now() < back) {
        show();
        if (pixels.wait_for(at, kGround, 2ms)) break;
      }
    }
  }
  return true;
}

// Where the viewer's window shows the painted square, found once by its colour.
template <class Show>
std::optional<Placement> locate(Painter& paint, PixelReader& pixels, Show show) {
  paint.ground();
  paint.box(kFind);
  const auto give_up = Clock::now() + 30s;
  while (Clock::now() < give_up) {
    show();
    if (auto found = pixels.find(kFind, kViewerWidth, kViewerHeight)) {
      Placement p;
      p.at = {found->x, found->y};
      p.scale = (found->right - found->left + 1) / static_cast<double>(kBox);
      return p;
    }
    std::this_thread::sleep_for(100ms);
  }
  return std::nullopt;
}

// How one viewer is driven and measured through the phases.
struct Drive {
  std::function<void()> show;                   // lets the viewer show what changed
  std::function<void(std::uint32_t)> type_key;  // a key typed by the person at the viewer
  std::function<double()> viewer_seconds;       // processor seconds of the viewer so far
  std::function<double()> host_seconds;         // and of the host
};

constexpr std::uint32_t kTyped[] = {'h', 'e', 'l', 'p', 'i', 'n', 'g', ' ', 'o', 'u', 't'};

// Typing, scrolling and moving, 6 s each, on a host screen painted grey.
void phases(Displays& d, PixelReader& pixels, const Placement& where, Drive& drive, Figures& out) {
  const auto percent = [](double seconds, Clock::time_point since) {
    return 100.0 * seconds / std::chrono::duration<double>(Clock::now() - since).count();
  };
  const auto settle = [&] {
    const auto until = Clock::now() + 1s;
    while (Clock::now() < until) {
      drive.show();
      std::this_thread::sleep_for(2ms);
    }
  };
  {
    // Eight keys a second, each echoed as a character on the host's screen.
    zk::bench::EchoLine echo(d.host.display());
    settle();
    std::fprintf(stderr, "phase: typing\n");
    const double viewer = drive.viewer_seconds(), host = drive.host_seconds();
    const auto start = Clock::now();
    for (int n = 0; Clock::now() - start < kPhase; ++n) {
      drive.type_key(kTyped[n % std::size(kTyped)]);
      const auto next = start + n * 125ms;
      while (Clock::now() < next) {
        drive.show();
        std::this_thread::sleep_for(2ms);
      }
    }
    out.viewer_typing = percent(drive.viewer_seconds() - viewer, start);
    out.host_typing = percent(drive.host_seconds() - host, start);
    if (echo.keys() == 0) std::fprintf(stderr, "the host's screen echoed none of the typing\n");
  }
  {
    // A page of lines scrolling up 6 pixels every 16 ms.
    zk::bench::HostWindow page(d.host.display(), 0, 0, kWidth, kHeight, 0xFAFAF8);
    for (int line = 0; line < kHeight / 24; ++line)
      page.fill(40, static_cast<std::int16_t>(line * 24 + 6),
                static_cast<std::uint16_t>(400 + (line * 37) % 1300), 12, 0x303030, false);
    page.sync();
    settle();
    std::fprintf(stderr, "phase: scrolling\n");
    const double viewer = drive.viewer_seconds();
    const auto start = Clock::now();
    for (int step = 0; Clock::now() - start < kPhase; ++step) {
      page.scroll_up(kWidth, kHeight, 6);
      page.fill(0, kHeight - 6, kWidth, 6, 0xFAFAF8, false);
      if (step % 4 != 0)
        page.fill(40, kHeight - 6, static_cast<std::uint16_t>(400 + (step * 37) % 1300), 6,
                  0x303030, false);
      page.sync();
      const auto next = start + step * 16ms;
      while (Clock::now() < next) {
        drive.show();
        std::this_thread::sleep_for(1ms);
      }
    }
    out.viewer_scrolling = percent(drive.viewer_seconds() - viewer, start);
  }
  {
    // A window moved across the host's screen, 4 pixels every 4 ms.
    zk::bench::HostWindow moving(d.host.display(), 0, 300, 600, 400, kMovingColour);
    settle();
    zk::bench::MovementCounter counter(pixels, where.row_of(500), kViewerWidth, kMovingColour);
    (void)counter.look();
    std::fprintf(stderr, "phase: moving\n");
    const double viewer = drive.viewer_seconds();
    const auto start = Clock::now();
    for (int step = 0; Clock::now() - start < kPhase; ++step) {
      const int x_at = (step * 4) % (2 * (kWidth - 600));
      moving.move_to(x_at < kWidth - 600 ? x_at : 2 * (kWidth - 600) - x_at, 300);
      const auto next = start + step * 4ms;
      do {
        drive.show();
        (void)counter.look();
      } while (Clock::now() < next);
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    out.viewer_moving = percent(drive.viewer_seconds() - viewer, start);
    out.moving_pictures = counter.changes() / seconds;
  }
}

// ---- The bare path ----

// The processor seconds of this process's threads that were not there when it was made.
class NewThreads {
 public:
  NewThreads() { old_ = tasks(); }
  double seconds() const {
    double total = 0;
    for (pid_t t : tasks()) {
      if (!old_.contains(t)) total += zk::bench::cpu_seconds_of_task(::getpid(), t);
    }
    return total;
  }

 private:
  static std::set<pid_t> tasks() {
    std::set<pid_t> out;
    for (const auto& entry : fs::directory_iterator("/proc/self/task"))
      out.insert(static_cast<pid_t>(std::stol(entry.path().filename().string())));
    return out;
  }
  std::set<pid_t> old_;
};

class BarePath {
 public:
  bool open(const std::string& host_display) {
    auto backend = zk::media::open_x11_capture_backend(host_display.c_str());
    if (!backend) return false;
    auto capturer = zk::media::ScreenCapturer::open_with(std::move(*backend), 0, false);
    auto decoder = zk::media::VideoDecoder::create();
    if (!capturer || !decoder || !window_.glfw()) return false;
    capturer_.emplace(std::move(*capturer));
    decoder_.emplace(std::move(*decoder));
    glGenTextures(1, &texture_);
    glBindTexture(GL_TEXTURE_2D, texture_);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    std::vector<std::uint8_t> black(std::size_t{kWidth} * kHeight * 4, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kWidth, kHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 black.data());
    return true;
  }
  ~BarePath() {
    if (texture_ != 0) glDeleteTextures(1, &texture_);
  }

  // Capture, encoding, decoding and presenting, once; nothing when the screen is still.
  void once() {
    glfwPollEvents();
    const double host_start = thread_cpu_seconds();
    auto frame = capturer_->next_frame(0ms);
    if (!frame || *frame == nullptr) {
      host_seconds_ += thread_cpu_seconds() - host_start;
      return;
    }
    auto encoded = encoder_.encode((*frame)->pixels, (*frame)->width, (*frame)->height);
    const double viewer_start = thread_cpu_seconds();
    host_seconds_ += viewer_start - host_start;
    if (!encoded || encoded->data.empty()) return;
    auto decoded = decoder_->decode(encoded->data);
    if (decoded && *decoded) present(**decoded);
    viewer_seconds_ += thread_cpu_seconds() - viewer_start;
  }
  // The same, at most once an interval.
  void paced(Clock::duration interval) {
    if (Clock::now() - last_ < interval) return;
    last_ = Clock::now();
    once();
  }
  double viewer_seconds() const { return viewer_seconds_; }
  double host_seconds() const { return host_seconds_; }

 private:
  void present(const zk::media::RgbaPicture& picture) {
    glBindTexture(GL_TEXTURE_2D, texture_);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, static_cast<GLsizei>(picture.width),
                    static_cast<GLsizei>(picture.height), GL_RGBA, GL_UNSIGNED_BYTE,
                    picture.pixels.data());
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    ImGui::NewFrame();
    int width = 0, height = 0;
    glfwGetFramebufferSize(window_.glfw(), &width, &height);
    ImGui::GetBackgroundDrawList()->AddImage(
        reinterpret_cast<ImTextureID>(std::uintptr_t{texture_}), ImVec2(0, 0),
        ImVec2(float(kWidth), float(kHeight)));
    ImGui::Render();
    glViewport(0, 0, width, height);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    glfwSwapBuffers(window_.glfw());
    glFinish();
  }

  zk::bench::BareWindow window_{"zorvik-bench-bare", kWidth, kHeight, 0};
  std::optional<zk::media::ScreenCapturer> capturer_;
  zk::media::VideoEncoder encoder_{8'000'000, 60, false, software()};
  std::optional<zk::media::VideoDecoder> decoder_;
  GLuint texture_ = 0;
  Clock::time_point last_{};
  double viewer_seconds_ = 0, host_seconds_ = 0;

  static zk::media::VideoEncoderOptions software() {
    zk::media::VideoEncoderOptions options;
    options.encoder_setting = std::optional<std::string>("software");
    return options;
  }
};

void BM_BarePath(benchmark::State& state) {
  Displays* d = displays();
  if (d == nullptr) {
    state.SkipWithError("Xvfb cannot start here");
    return;
  }
  auto paint = painter(d->host.display());
  PixelReader pixels(d->viewer.display());
  auto host_keys = zk::testsupport::XClient::connect(d->host.display());
  // GLFW opens its windows on $DISPLAY.
  ::setenv("DISPLAY", d->viewer.display().c_str(), 1);
  // The renderer's own threads, which the window brings, draw for the viewer too.
  const NewThreads renderer;
  BarePath path;
  if (!paint || !pixels.ok() || !host_keys || !path.open(d->host.display())) {
    state.SkipWithError("the bare path cannot start");
    return;
  }
  const auto show = [&] { path.once(); };
  const auto where = locate(*paint, pixels, show);
  if (!where) {
    state.SkipWithError("the painted square never showed in the bare window");
    return;
  }
  paint->ground();
  for (auto _ : state) {
    const auto start = Clock::now();
    if (!sample(*paint, pixels, where->at, show, g_bare))
      state.SkipWithError("a change never showed");
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
  }
  // The keys reach the host's screen as the host would put them there.
  Drive drive{[&] { path.paced(kBareInterval); },
              [&](std::uint32_t key) { (void)host_keys->key(key); },
              [&] { return path.viewer_seconds() + renderer.seconds(); },
              [&] { return path.host_seconds(); }};
  paint->ground();
  phases(*d, pixels, *where, drive, g_bare);
  state.counters["box_median_ms"] = percentile(g_bare.box, 0.5);
  state.counters["screen_median_ms"] = percentile(g_bare.screen, 0.5);
  state.counters["moving_pictures_per_second"] = g_bare.moving_pictures;
  state.counters["viewer_core_percent_moving"] = g_bare.viewer_moving;
}

// ---- The host of the other viewers ----

// A host on the host's display with its direct listener; the viewers connect to it.
class Host {
 public:
  bool start(const std::string& display) {
    port_ = zk_bench::free_loopback_port();
    auto seams = zorvik::host::session::system_session_seams(display);
    seams.console_user_signed_in = [] { return true; };
    auto parts = zk_bench::bench_host_parts(port_, std::move(seams), io_.get_executor(),
                                            pool_.get_executor(),
                                            fs::temp_directory_path() / "zorvik-bench-unused");
    auto [host, events] = zorvik::host::Host::create(std::move(parts));
    host_ = host;
    events_.emplace(std::move(events));
    threads_.emplace_back([this] { io_.run(); });
    threads_.emplace_back([this] { io_.run(); });
    host_->new_password();
    host_->start_services();
    const auto give_up = Clock::now() + 10s;
    while (host_->status().direct_port != port_) {
      if (Clock::now() > give_up) return false;
      (void)events_->pop_wait_for(20ms);
    }
    return true;
  }
  ~Host() {
    if (host_) zk_bench::stop_bench_host(*host_, *events_);
    guard_.reset();
    io_.stop();
    for (auto& t : threads_)
      t.join();
  }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
  std::string password() const { return host_->status().otp; }
  double seconds() const { return threads_of_host_.seconds(); }

 private:
  NewThreads threads_of_host_;
  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard_ =
      boost::asio::make_work_guard(io_);
  boost::asio::thread_pool pool_{2};
  std::uint16_t port_ = 0;
  std::shared_ptr<zorvik::host::Host> host_;
  std::optional<zorvik::host::EventReceiver> events_;
  std::vector<std::thread> threads_;
};

// The samples and phases of a viewer in another process, connected to `host`.
void measure_viewer(benchmark::State& state, Displays& d, Painter& paint, PixelReader& pixels,
                    Host& host, pid_t viewer, zk::testsupport::XClient& viewer_keys, Figures& out) {
  const auto where = locate(paint, pixels, [] {});
  if (!where) {
    state.SkipWithError("the painted square never showed in the viewer");
    return;
  }
  paint.ground();
  (void)pixels.wait_for(where->at, kGround, 5s);
  for (auto _ : state) {
    const auto start = Clock::now();
    if (!sample(
            paint, pixels, where->at, [] {}, out))
      state.SkipWithError("a change never showed");
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
  }
  Drive drive{[] {}, [&](std::uint32_t key) { (void)viewer_keys.key(key); },
              [viewer] { return zk::bench::cpu_seconds(viewer); },
              [&host] { return host.seconds(); }};
  paint.ground();
  phases(d, pixels, *where, drive, out);
  state.counters["box_median_ms"] = percentile(out.box, 0.5);
  state.counters["screen_median_ms"] = percentile(out.screen, 0.5);
  state.counters["moving_pictures_per_second"] = out.moving_pictures;
  state.counters["viewer_core_percent_moving"] = out.viewer_moving;
  state.counters["viewer_core_percent_typing"] = out.viewer_typing;
}

// ---- The program ----

void BM_Program(benchmark::State& state) {
  Displays* d = displays();
  if (d == nullptr) {
    state.SkipWithError("Xvfb cannot start here");
    return;
  }
  const bool speed = state.range(0) == 0;
  auto paint = painter(d->host.display());
  PixelReader pixels(d->viewer.display());
  zk::testsupport::TestServer::Options relay_options;
  relay_options.seed.fill(0x2a);
  zk::testsupport::TestServer relay(relay_options);
  Host host;
  if (!paint || !pixels.ok() || !host.start(d->host.display())) {
    state.SkipWithError("the host cannot start");
    return;
  }
  paint->ground();
  // "Optimize speed" is kept in the settings, as the Settings window keeps it.
  std::string settings;
  if (speed) {
    zorvik::settings::Config config = zorvik::settings::Config::new_();
    config.quality = zk::proto::Quality::Speed;
    settings = zorvik::settings::Config::serialize(config).value_or("");
  }
  zk::bench::ProgramViewer program(ZORVIK_BINARY, d->viewer.display(), relay.url(), settings);
  if (!program.connect(host.address(), host.password())) {
    std::fprintf(stderr, "%s\n", program.log().c_str());
    state.SkipWithError(program.failure().c_str());
    return;
  }
  // Over the picture, below the floating toolbar's edge, where the hand rests.
  program.rest_pointer(kViewerWidth / 2, kViewerHeight - 200);
  // The notice about full screen goes after 5 s.
  std::this_thread::sleep_for(6s);
  measure_viewer(state, *d, *paint, pixels, host, program.pid(), program.x(),
                 speed ? g_speed : g_balanced);
}

// ---- The session window alone, at 60 ----

// The pictures the viewer has shown, received and decoded so far.
struct Pictures {
  std::uint64_t shown = 0, received = 0, decoded = 0;
};
Pictures pictures(const fs::path& report) {
  Pictures n;
  std::ifstream(report) >> n.shown >> n.received >> n.decoded;
  return n;
}

void BM_SessionWindowAt60(benchmark::State& state) {
  Displays* d = displays();
  if (d == nullptr) {
    state.SkipWithError("Xvfb cannot start here");
    return;
  }
  auto paint = painter(d->host.display());
  PixelReader pixels(d->viewer.display());
  Host host;
  if (!paint || !pixels.ok() || !host.start(d->host.display())) {
    state.SkipWithError("the host cannot start");
    return;
  }
  const fs::path home =
      fs::temp_directory_path() / ("zk-latency-bench-" + std::to_string(::getpid()));
  fs::create_directories(home);
  ::setenv("DISPLAY", d->viewer.display().c_str(), 1);
  ::setenv("HOME", home.c_str(), 1);
  const fs::path report = home / "shown";
  zk::testsupport::ChildProcess viewer(
      {SESSION_VIEWER_BINARY, host.address(), host.password(), report.string()});
  auto x = zk::testsupport::XClient::connect(d->viewer.display());
  if (x) {
    if (auto w = x->wait_for_window("zorvik-bench-main", 30s))
      (void)x->move_pointer(static_cast<std::int16_t>(w->x + w->width / 2),
                            static_cast<std::int16_t>(w->y + w->height / 2));
    const Pictures before = pictures(report);
    const auto start = Clock::now();
    measure_viewer(state, *d, *paint, pixels, host, viewer.pid(), *x, g_session);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const Pictures after = pictures(report);
    g_session.received = static_cast<double>(after.received - before.received) / seconds;
    g_session.decoded = static_cast<double>(after.decoded - before.decoded) / seconds;
    if (auto main = x->wait_for_window("zorvik-bench-main", 5s)) (void)x->request_close(main->id);
  } else {
    state.SkipWithError("the viewer's display cannot be reached");
  }
  viewer.wait();
  fs::remove_all(home);
}

BENCHMARK(BM_BarePath)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_Program)->Arg(1)->Arg(0)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_SessionWindowAt60)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void print_row(const char* name, const Figures& f) {
  if (f.box.empty()) {
    std::printf("  %-34s (did not run)\n", name);
    return;
  }
  std::printf(
      "  %-34s %5.1f / %5.1f   %5.1f / %5.1f   %5.1f        %5.1f / %5.1f / %5.1f      %5.1f\n",
      name, percentile(f.box, 0.5), percentile(f.box, 0.95), percentile(f.screen, 0.5),
      percentile(f.screen, 0.95), f.moving_pictures, f.viewer_typing, f.viewer_scrolling,
      f.viewer_moving, f.host_typing);
}

void print_ratio(const char* what, double value, double reference, const char* target) {
  if (value > 0 && reference > 0)
    std::printf("  %-48s %.2f (%s)\n", what, value / reference, target);
}

}  // namespace

int main(int argc, char** argv) {
  zk::log::replace_for_tests(zk::log::stderr_sink(), zk::log::Filter(zk::log::Level::Warn));
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  double load[3] = {0, 0, 0};
  (void)::getloadavg(load, 3);
  std::printf(
      "session latency (load %.1f): medians / p95 in ms; pictures a second at the viewer while a "
      "window moves; processor, %% of a core\n",
      load[0]);
  std::printf(
      "  %-34s 200x200 change   full screen     moving       viewer typing/scroll/moving  "
      "host typing\n",
      "");
  print_row("bare path (1:1, 30 a second)", g_bare);
  print_row("the program, Balanced, full screen", g_balanced);
  print_row("the program, Speed, full screen", g_speed);
  print_row("session window at 60, 320x200", g_session);
  const double bare_box = percentile(g_bare.box, 0.5), bare_screen = percentile(g_bare.screen, 0.5);
  print_ratio("program Balanced / bare, 200x200 median", percentile(g_balanced.box, 0.5), bare_box,
              "target <= 1.1");
  print_ratio("program Balanced / bare, full-screen median", percentile(g_balanced.screen, 0.5),
              bare_screen, "target <= 1.1");
  print_ratio("program Balanced / bare, viewer processor moving", g_balanced.viewer_moving,
              g_bare.viewer_moving, "target <= 1.5");
  print_ratio("program Speed / bare, 200x200 median", percentile(g_speed.box, 0.5), bare_box,
              "target <= 1.1");
  print_ratio("program Speed / bare, full-screen median", percentile(g_speed.screen, 0.5),
              bare_screen, "target <= 1.1");
  print_ratio("program Speed / bare, viewer processor moving", g_speed.viewer_moving,
              g_bare.viewer_moving, "target <= 1.5");
  if (!g_balanced.box.empty())
    std::printf(
        "  program Balanced while typing: %.1f %% of a core (target <= 10); moving: %.1f "
        "pictures a second at the limit of 30 (target >= 29)\n",
        g_balanced.viewer_typing, g_balanced.moving_pictures);
  if (!g_session.box.empty())
    std::printf(
        "  session window at the limit of 60: %.1f pictures a second shown (target >= 57), %.1f "
        "received and %.1f decoded over its run\n",
        g_session.moving_pictures, g_session.received, g_session.decoded);
  g_displays.reset();
  return 0;
}
