// The session window's cost, each beside a bare loop on one private Xvfb over the same 10 s:
// - present: 1920 x 1080 pictures shown 60 times a second, against a GLFW loop that only
//   uploads them with glTexSubImage2D and draws one quad. The goal: at most 1.2 times its CPU.
// - toolbar: the same pictures under the docked toolbar with its figures, against the window
//   showing the pictures alone under the floating toolbar's handle. The goal: at most 1.2 times
//   its CPU.
// - menu: the docked toolbar with its View menu opened by a click, against the picture alone.
//   The goal: at most 1.2 times its CPU.
// - idle: a connected window with nothing new, against the bare loop that waits for events
//   (bench/gui_idle's). The goal: within 1% of a core of it.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "process_cpu.hpp"
#include "zk/testsupport/child_process.hpp"
#include "zk/testsupport/x_client.hpp"
#include "zk/testsupport/xvfb.hpp"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using zk::bench::cpu_seconds;

struct Measured {
  double ours = 0, bare = 0, seconds = 0;
};

// Runs the session window in `mode` and the bare loop `baseline` (its window of class
// `baseline_class`) on one Xvfb; their CPU over 10 s once both draw.
// `prepare`, when given, acts on the session window once both draw.
using Prepare = std::function<bool(zk::testsupport::XClient&, const zk::testsupport::XWindow&,
                                   const fs::path& home)>;

bool measure(benchmark::State& state, const char* mode, const std::vector<std::string>& baseline,
             const char* baseline_class, Measured& out, const Prepare& prepare = {}) {
  auto xvfb = zk::testsupport::Xvfb::start({});
  if (!xvfb) {
    state.SkipWithError("Xvfb cannot start here");
    return false;
  }
  auto client = zk::testsupport::XClient::connect(xvfb->display());
  if (!client) {
    state.SkipWithError("cannot connect to Xvfb");
    return false;
  }
  const fs::path home =
      fs::temp_directory_path() / ("zk-viewer-bench-" + std::to_string(::getpid()));
  fs::create_directories(home);
  ::setenv("DISPLAY", xvfb->display().c_str(), 1);
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("ZK_BENCH_VIEW_AT", (home / "view-at").c_str(), 1);
  zk::testsupport::ChildProcess ours({VIEWER_BINARY, mode});
  // A window to prepare is prepared before the other opens: both may be session windows, and
  // the other would cover it.
  std::optional<zk::Result<zk::testsupport::XWindow>> session;
  bool prepared = true;
  if (prepare) {
    session = client->wait_for_window("zorvik-session", 60s);
    prepared = *session && prepare(*client, **session, home);
  }
  zk::testsupport::ChildProcess bare(baseline);
  if (!session) session = client->wait_for_window("zorvik-session", 60s);
  auto main = client->wait_for_window("zorvik-bench-main", 60s);
  auto other = client->wait_for_window(baseline_class, 60s);
  bool ok = *session && main && other && prepared;
  if (!prepared) {
    state.SkipWithError("the session window could not be prepared");
  } else if (!ok) {
    state.SkipWithError("the windows did not open");
  } else {
    // Both have drawn their first frames and settled.
    std::this_thread::sleep_for(4s);
    for (auto _ : state) {
      const double ours_before = cpu_seconds(ours.pid()), bare_before = cpu_seconds(bare.pid());
      const auto start = std::chrono::steady_clock::now();
      std::this_thread::sleep_for(10s);
      out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      out.ours = cpu_seconds(ours.pid()) - ours_before;
      out.bare = cpu_seconds(bare.pid()) - bare_before;
      state.SetIterationTime(out.seconds);
    }
  }
  if (main) (void)client->request_close(main->id);
  if (other) (void)client->request_close(other->id);
  ours.wait();
  bare.wait();
  fs::remove_all(home);
  return ok;
}

void BM_ViewerPresent(benchmark::State& state) {
  Measured m;
  if (!measure(state, "present", {PRESENT_BASELINE_BINARY}, "zorvik-bench-present", m)) return;
  state.counters["session_window_core_percent"] = 100.0 * m.ours / m.seconds;
  state.counters["bare_loop_core_percent"] = 100.0 * m.bare / m.seconds;
  state.counters["ratio"] = m.bare > 0 ? m.ours / m.bare : 0;
}
BENCHMARK(BM_ViewerPresent)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void BM_ViewerToolbar(benchmark::State& state) {
  Measured m;
  // Both are session windows; the second settles while the first is found.
  if (!measure(state, "toolbar", {VIEWER_BINARY, "present"}, "zorvik-session", m)) return;
  state.counters["toolbar_core_percent"] = 100.0 * m.ours / m.seconds;
  state.counters["picture_alone_core_percent"] = 100.0 * m.bare / m.seconds;
  state.counters["ratio"] = m.bare > 0 ? m.ours / m.bare : 0;
}
BENCHMARK(BM_ViewerToolbar)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// Clicks the session window's "View" button where the window said it is.
bool open_view_menu(zk::testsupport::XClient& client, const zk::testsupport::XWindow& window,
                    const fs::path& home) {
  const fs::path at = home / "view-at";
  for (int i = 0; i < 600 && !fs::exists(at); ++i)
    std::this_thread::sleep_for(100ms);
  int x = 0, y = 0;
  if (!(std::ifstream(at) >> x >> y)) return false;
  return static_cast<bool>(client.click(static_cast<std::int16_t>(window.x + x),
                                        static_cast<std::int16_t>(window.y + y)));
}

void BM_ViewerMenu(benchmark::State& state) {
  Measured m;
  if (!measure(state, "menu", {VIEWER_BINARY, "present"}, "zorvik-session", m, open_view_menu))
    return;
  state.counters["open_menu_core_percent"] = 100.0 * m.ours / m.seconds;
  state.counters["picture_alone_core_percent"] = 100.0 * m.bare / m.seconds;
  state.counters["ratio"] = m.bare > 0 ? m.ours / m.bare : 0;
}
BENCHMARK(BM_ViewerMenu)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void BM_ViewerIdle(benchmark::State& state) {
  Measured m;
  if (!measure(state, "idle", {IDLE_BASELINE_BINARY}, "zorvik-bench-baseline", m)) return;
  state.counters["session_window_core_percent"] = 100.0 * m.ours / m.seconds;
  state.counters["bare_loop_core_percent"] = 100.0 * m.bare / m.seconds;
  state.counters["difference_core_percent"] = 100.0 * (m.ours - m.bare) / m.seconds;
}
BENCHMARK(BM_ViewerIdle)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
