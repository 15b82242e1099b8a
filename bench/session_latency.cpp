// From the host's screen to the viewer's window, on two Xvfb displays in one run: the host's
// display (1920x1080) and the viewer's, where the program's session window, connected to a
// host session over loopback, shows it. Measured by reading the viewer display's pixels:
// - the time from a painted 200x200 change, and from a full-screen change, on the host's display
//   to the same colour in the viewer's window, 200 samples each, beside the bare path: capture,
//   encoding, decoding and presenting in a window on the viewer's display called back to back
//   on one thread. Targets: the 200x200 median at most 1.3 times the bare path's and under
//   16 ms, the full-screen median at most 1.3 times the bare path's;
// - a 600x400 window moved across the host's display: the pictures the session window shows a
//   second (target: at least 45) and the processor time of this process, which runs the host,
//   meanwhile.
#include <benchmark/benchmark.h>

#include <GL/gl.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>

#include "bare_window.hpp"
#include "bench_host.hpp"
#include "process_cpu.hpp"
#include "zk/base/log.hpp"
#include "zk/media/openh264_decoder.hpp"
#include "zk/media/screen_capturer.hpp"
#include "zk/media/video_encoder.hpp"
#include "zk/media/x11_capture.hpp"
#include "zk/testsupport/child_process.hpp"
#include "zk/testsupport/x_client.hpp"
#include "zk/testsupport/xvfb.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr std::uint16_t kWidth = 1920;
constexpr std::uint16_t kHeight = 1080;
constexpr int kSamples = 200;
// The painted square, in the middle of the host's screen.
constexpr std::int16_t kBoxX = 860, kBoxY = 440;
constexpr std::uint16_t kBox = 200;
constexpr std::uint32_t kGround = 0x606060;
constexpr std::uint32_t kFind = 0xFF00FF;
constexpr std::uint32_t kBoxColours[] = {0xF03020, 0x20E040};
constexpr std::uint32_t kScreenColours[] = {0x2040F0, 0xE0E020};

double ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * (v.size() - 1) + 0.5))];
}

bool near(std::uint32_t got, std::uint32_t want) {
  for (int shift : {0, 8, 16}) {
    if (std::abs(int((got >> shift) & 0xFF) - int((want >> shift) & 0xFF)) > 28) return false;
  }
  return true;
}

// Reads the pixels of a display's root window, which holds what every window shows.
class PixelReader {
 public:
  explicit PixelReader(const std::string& display) {
    connection_ = xcb_connect(display.c_str(), nullptr);
    if (xcb_connection_has_error(connection_)) return;
    root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
  }
  ~PixelReader() { xcb_disconnect(connection_); }
  PixelReader(const PixelReader&) = delete;
  PixelReader& operator=(const PixelReader&) = delete;
  bool ok() const { return root_ != 0; }

  // 0xRRGGBB pixels of a rectangle, row by row.
  std::vector<std::uint32_t> read(std::int16_t x, std::int16_t y, std::uint16_t w,
                                  std::uint16_t h) {
    std::vector<std::uint32_t> out;
    auto* reply = xcb_get_image_reply(
        connection_, xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, x, y, w, h, ~0u),
        nullptr);
    if (reply == nullptr) return out;
    const std::uint8_t* data = xcb_get_image_data(reply);
    const int length = xcb_get_image_data_length(reply);
    for (int i = 0; i + 3 < length; i += 4)
      out.push_back(std::uint32_t{data[i + 2]} << 16 | std::uint32_t{data[i + 1]} << 8 | data[i]);
    std::free(reply);
    return out;
  }
  std::optional<std::uint32_t> at(std::int16_t x, std::int16_t y) {
    auto p = read(x, y, 1, 1);
    if (p.empty()) return std::nullopt;
    return p[0];
  }
  // The middle of the pixels near `rgb` on a `w` x `h` screen; none when there are none.
  std::optional<std::pair<std::int16_t, std::int16_t>> find(std::uint32_t rgb, std::uint16_t w,
                                                            std::uint16_t h) {
    const auto pixels = read(0, 0, w, h);
    if (pixels.size() < std::size_t{w} * h) return std::nullopt;
    long sx = 0, sy = 0, n = 0;
    for (std::uint16_t y = 0; y < h; y += 2) {
      for (std::uint16_t x = 0; x < w; x += 2) {
        if (near(pixels[std::size_t{y} * w + x], rgb)) sx += x, sy += y, ++n;
      }
    }
    if (n < 16) return std::nullopt;
    return std::pair{static_cast<std::int16_t>(sx / n), static_cast<std::int16_t>(sy / n)};
  }
  // Polls the pixel at `at` until it is near `rgb`; when it was.
  std::optional<Clock::time_point> wait_for(std::pair<std::int16_t, std::int16_t> where,
                                            std::uint32_t rgb, Clock::duration limit) {
    const auto give_up = Clock::now() + limit;
    while (Clock::now() < give_up) {
      if (auto p = at(where.first, where.second); p && near(*p, rgb)) return Clock::now();
      std::this_thread::sleep_for(200us);
    }
    return std::nullopt;
  }

 private:
  xcb_connection_t* connection_ = nullptr;
  xcb_window_t root_ = 0;
};

// A 600x400 window of its own on the host's display that the benchmark moves.
class MovingWindow {
 public:
  explicit MovingWindow(const std::string& display) {
    connection_ = xcb_connect(display.c_str(), nullptr);
    if (xcb_connection_has_error(connection_)) return;
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    window_ = xcb_generate_id(connection_);
    const std::uint32_t values[] = {0x3060A0, 1};
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 100, 600, 400, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(connection_, window_);
    sync();
  }
  ~MovingWindow() { xcb_disconnect(connection_); }
  MovingWindow(const MovingWindow&) = delete;
  MovingWindow& operator=(const MovingWindow&) = delete;

  void move_to(std::int32_t x, std::int32_t y) {
    const std::uint32_t values[] = {static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)};
    xcb_configure_window(connection_, window_, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, values);
    sync();
  }

 private:
  void sync() {
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
  }
  xcb_connection_t* connection_ = nullptr;
  xcb_window_t window_ = 0;
};

struct Figures {
  std::vector<double> box, screen;
};

Figures g_bare, g_session;
double g_updates_per_second = 0, g_received_per_second = 0, g_decoded_per_second = 0;
double g_host_core_percent = 0;
double g_viewer_core_percent = 0;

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

// The samples of one way to the viewer's window: `show` makes the painted change visible there
// (for the bare path it runs the whole path; for the session it does nothing).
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

// Where the viewer's window shows the painted square: its middle, found once by its colour.
template <class Show>
std::optional<std::pair<std::int16_t, std::int16_t>> locate(Painter& paint, PixelReader& pixels,
                                                            Show show) {
  paint.ground();
  paint.box(kFind);
  const auto give_up = Clock::now() + 30s;
  while (Clock::now() < give_up) {
    show();
    if (auto found = pixels.find(kFind, 2560, 1600)) return found;
    std::this_thread::sleep_for(100ms);
  }
  return std::nullopt;
}

// ---- The bare path ----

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
    auto frame = capturer_->next_frame(0ms);
    if (!frame || *frame == nullptr) return;
    auto encoded = encoder_.encode((*frame)->pixels, (*frame)->width, (*frame)->height);
    if (!encoded || encoded->data.empty()) return;
    auto decoded = decoder_->decode(encoded->data);
    if (!decoded || !*decoded) return;
    present(**decoded);
  }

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
  // GLFW opens its windows on $DISPLAY.
  ::setenv("DISPLAY", d->viewer.display().c_str(), 1);
  BarePath path;
  if (!paint || !pixels.ok() || !path.open(d->host.display())) {
    state.SkipWithError("the bare path cannot start");
    return;
  }
  const auto show = [&] { path.once(); };
  const auto at = locate(*paint, pixels, show);
  if (!at) {
    state.SkipWithError("the painted square never showed in the bare window");
    return;
  }
  paint->ground();
  for (auto _ : state) {
    const auto start = Clock::now();
    if (!sample(*paint, pixels, *at, show, g_bare)) state.SkipWithError("a change never showed");
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
  }
  state.counters["box_median_ms"] = percentile(g_bare.box, 0.5);
  state.counters["box_p95_ms"] = percentile(g_bare.box, 0.95);
  state.counters["screen_median_ms"] = percentile(g_bare.screen, 0.5);
  state.counters["screen_p95_ms"] = percentile(g_bare.screen, 0.95);
}

// ---- The session ----

// A host on the host's display with its direct listener; the session window connects to it.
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

 private:
  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard_ =
      boost::asio::make_work_guard(io_);
  boost::asio::thread_pool pool_{2};
  std::uint16_t port_ = 0;
  std::shared_ptr<zorvik::host::Host> host_;
  std::optional<zorvik::host::EventReceiver> events_;
  std::vector<std::thread> threads_;
};

// The pictures the viewer has shown, received and decoded so far.
struct Pictures {
  std::uint64_t shown = 0, received = 0, decoded = 0;
};
Pictures pictures(const fs::path& report) {
  Pictures n;
  std::ifstream(report) >> n.shown >> n.received >> n.decoded;
  return n;
}

void BM_Session(benchmark::State& state) {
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
  const auto at = locate(*paint, pixels, [] {});
  if (!at || !x) {
    state.SkipWithError("the painted square never showed in the session window");
  } else {
    paint->ground();
    (void)pixels.wait_for(*at, kGround, 5s);
    for (auto _ : state) {
      const auto start = Clock::now();
      if (!sample(
              *paint, pixels, *at, [] {}, g_session))
        state.SkipWithError("a change never showed");
      state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    // A window moved across the host's screen, 4 pixels every 4 ms, for 6 s.
    MovingWindow moving(d->host.display());
    const Pictures before = pictures(report);
    const double host_before = zk::bench::cpu_seconds(::getpid());
    const double viewer_before = zk::bench::cpu_seconds(viewer.pid());
    const auto start = Clock::now();
    for (int step = 0; Clock::now() - start < 6s; ++step) {
      const int x_at = (step * 4) % (2 * (kWidth - 600));
      moving.move_to(x_at < kWidth - 600 ? x_at : 2 * (kWidth - 600) - x_at, 300);
      std::this_thread::sleep_until(start + step * 4ms);
    }
    // The report is at most 100 ms old.
    std::this_thread::sleep_for(250ms);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const Pictures after = pictures(report);
    g_updates_per_second = static_cast<double>(after.shown - before.shown) / seconds;
    g_received_per_second = static_cast<double>(after.received - before.received) / seconds;
    g_decoded_per_second = static_cast<double>(after.decoded - before.decoded) / seconds;
    g_host_core_percent = 100.0 * (zk::bench::cpu_seconds(::getpid()) - host_before) / seconds;
    g_viewer_core_percent =
        100.0 * (zk::bench::cpu_seconds(viewer.pid()) - viewer_before) / seconds;
  }
  if (x) {
    if (auto main = x->wait_for_window("zorvik-bench-main", 5s)) (void)x->request_close(main->id);
  }
  viewer.wait();
  fs::remove_all(home);
  state.counters["box_median_ms"] = percentile(g_session.box, 0.5);
  state.counters["box_p95_ms"] = percentile(g_session.box, 0.95);
  state.counters["screen_median_ms"] = percentile(g_session.screen, 0.5);
  state.counters["screen_p95_ms"] = percentile(g_session.screen, 0.95);
  state.counters["moving_updates_per_second"] = g_updates_per_second;
  state.counters["moving_received_per_second"] = g_received_per_second;
  state.counters["moving_decoded_per_second"] = g_decoded_per_second;
  state.counters["host_core_percent_moving"] = g_host_core_percent;
  state.counters["viewer_core_percent_moving"] = g_viewer_core_percent;
}

BENCHMARK(BM_BarePath)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_Session)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  zk::log::replace_for_tests(zk::log::stderr_sink(), zk::log::Filter(zk::log::Level::Warn));
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const double bare_box = percentile(g_bare.box, 0.5), bare_screen = percentile(g_bare.screen, 0.5);
  const double box = percentile(g_session.box, 0.5), screen = percentile(g_session.screen, 0.5);
  if (bare_box > 0 && box > 0) {
    std::printf(
        "200x200 change: %.1f ms median (p95 %.1f) beside the bare path's %.1f: ratio %.2f "
        "(target <= 1.3, and under 16 ms)\n",
        box, percentile(g_session.box, 0.95), bare_box, box / bare_box);
  }
  if (bare_screen > 0 && screen > 0) {
    std::printf(
        "full-screen change: %.1f ms median (p95 %.1f) beside the bare path's %.1f: ratio %.2f "
        "(target <= 1.3)\n",
        screen, percentile(g_session.screen, 0.95), bare_screen, screen / bare_screen);
  }
  if (g_updates_per_second > 0) {
    std::printf(
        "moving 600x400 window: %.1f pictures a second in the session window (target >= 45), "
        "of %.1f received and %.1f decoded; host process %.0f%% of a core, viewer %.0f%%\n",
        g_updates_per_second, g_received_per_second, g_decoded_per_second, g_host_core_percent,
        g_viewer_core_percent);
  }
  g_displays.reset();
  return 0;
}
