// Idle CPU of the session bar: `zorvik --session-bar` with one person connected and nothing
// happening (its status and board polls answered by a loopback stand-in for the host), beside a
// bare GLFW and ImGui loop that redraws a bar-sized window every 150 ms, both on one private
// Xvfb over the same 10 s. The goal: within 1.3 times the bare loop.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "../gui/tests/scripted_control.hpp"
#include "process_cpu.hpp"
#include "zk/testsupport/child_process.hpp"
#include "zk/testsupport/x_client.hpp"
#include "zk/testsupport/xvfb.hpp"
#include "zorvik/host/status.hpp"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

using zk::bench::cpu_seconds;

void BM_BarIdle(benchmark::State& state) {
  zk::testsupport::XvfbOptions options;
  options.screen = "1024x768x24";
  auto xvfb = zk::testsupport::Xvfb::start(options);
  if (!xvfb) return state.SkipWithError("Xvfb cannot start here");
  auto client = zk::testsupport::XClient::connect(xvfb->display());
  if (!client) return state.SkipWithError("cannot connect to Xvfb");
  const fs::path home = fs::temp_directory_path() / ("zk-bar-idle-" + std::to_string(::getpid()));
  fs::create_directories(home);
  ::setenv("DISPLAY", xvfb->display().c_str(), 1);
  ::setenv("HOME", home.c_str(), 1);
  ::unsetenv("ZORVIK_OVERLAY_IN_CAPTURE");

  zorvik::host::HostStatus status;
  status.device_name = "this computer";
  status.server_state = "disabled";
  status.sessions.push_back(
      zorvik::host::SessionSummary{7, "Ann Example", "view", "direct", false});
  zorvik::gui::session_bar::testing::ScriptedControl control;
  control.on("bar", *zorvik::host::HostStatus::serialize(status));
  control.on("board", "null");
  control.on("bar-bye", "{}");

  zk::testsupport::ChildProcess bar({ZORVIK_BINARY, "--session-bar", std::to_string(control.port()),
                                     "--log-file", (home / "log").string()});
  zk::testsupport::ChildProcess baseline({BASELINE_BINARY});
  auto ours = client->wait_for_window("zorvik-session-bar", 60s);
  auto bare = client->wait_for_window("zorvik-bench-bar-baseline", 60s);
  if (!ours || !bare) {
    fs::remove_all(home);
    const std::string why = (ours ? bare : ours).error().chained_text();
    return state.SkipWithError(why.c_str());
  }
  // Past the bar's first frames and its folding after 8 s: what it costs while it just waits.
  std::this_thread::sleep_for(10s);

  double ours_used = 0, bare_used = 0, seconds = 0;
  for (auto _ : state) {
    const double ours_before = cpu_seconds(bar.pid()), bare_before = cpu_seconds(baseline.pid());
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(10s);
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ours_used = cpu_seconds(bar.pid()) - ours_before;
    bare_used = cpu_seconds(baseline.pid()) - bare_before;
    state.SetIterationTime(seconds);
  }
  state.counters["bar_core_percent"] = 100.0 * ours_used / seconds;
  state.counters["bare_loop_core_percent"] = 100.0 * bare_used / seconds;
  state.counters["bar_to_bare_ratio"] = bare_used > 0 ? ours_used / bare_used : 0;

  // Nobody left: the bar says goodbye and ends by itself.
  control.on("bar", *zorvik::host::HostStatus::serialize(zorvik::host::HostStatus{}));
  (void)client->request_close(bare->id);
  bar.wait();
  baseline.wait();
  fs::remove_all(home);
}
BENCHMARK(BM_BarIdle)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
