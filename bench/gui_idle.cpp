// Idle CPU of the support window: `zorvik` with nothing to do, on its first screen or sharing this
// computer through the loopback test relay (the share screen redraws every second), beside a
// bare GLFW and ImGui loop that waits for events, both on one private Xvfb over the same 10 s.
// The goal: within 1% of a core of the bare loop.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "process_cpu.hpp"
#include "zk/testsupport/child_process.hpp"
#include "zk/testsupport/test_server.hpp"
#include "zk/testsupport/x_client.hpp"
#include "zk/testsupport/xvfb.hpp"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

using zk::bench::cpu_seconds;

void BM_GuiIdle(benchmark::State& state) {
  const bool sharing = state.range(0) != 0;
  zk::testsupport::XvfbOptions options;
  options.screen = "1024x768x24";
  auto xvfb = zk::testsupport::Xvfb::start(options);
  if (!xvfb) return state.SkipWithError("Xvfb cannot start here");
  auto client = zk::testsupport::XClient::connect(xvfb->display());
  if (!client) return state.SkipWithError("cannot connect to Xvfb");
  const fs::path home = fs::temp_directory_path() / ("zk-gui-idle-" + std::to_string(::getpid()));
  fs::create_directories(home);
  ::setenv("DISPLAY", xvfb->display().c_str(), 1);
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("ZORVIK_NO_SESSION_BAR", "1", 1);
  // The host goes online with nobody signed in only through the login-screen switch.
  std::ofstream(home / "LoginScreen") << "1";
  ::setenv("ZORVIK_MACHINE_DATA_DIR", home.c_str(), 1);

  std::optional<zk::testsupport::TestServer> relay;
  std::vector<std::string> args{ZORVIK_BINARY, "--log-file", (home / "log").string()};
  if (sharing) {
    relay.emplace(zk::testsupport::TestServer::Options{});
    args.insert(args.end(), {"--relay", relay->url(), "--share"});
  }
  zk::testsupport::ChildProcess zorvik(args);
  zk::testsupport::ChildProcess baseline({BASELINE_BINARY});
  auto ours = client->wait_for_window("zorvik-support", 60s);
  auto bare = client->wait_for_window("zorvik-bench-baseline", 60s);
  if (!ours || !bare) {
    fs::remove_all(home);
    const std::string why = (ours ? bare : ours).error().chained_text();
    return state.SkipWithError(why.c_str());
  }
  // Both have drawn their first frames and gone to sleep; a sharing window has registered.
  std::this_thread::sleep_for(sharing ? 5s : 2s);

  double ours_used = 0, bare_used = 0, seconds = 0;
  for (auto _ : state) {
    const double ours_before = cpu_seconds(zorvik.pid()), bare_before = cpu_seconds(baseline.pid());
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(10s);
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ours_used = cpu_seconds(zorvik.pid()) - ours_before;
    bare_used = cpu_seconds(baseline.pid()) - bare_before;
    state.SetIterationTime(seconds);
  }
  state.counters["zorvik_core_percent"] = 100.0 * ours_used / seconds;
  state.counters["bare_loop_core_percent"] = 100.0 * bare_used / seconds;
  state.counters["difference_core_percent"] = 100.0 * (ours_used - bare_used) / seconds;

  (void)client->request_close(ours->id);
  (void)client->request_close(bare->id);
  zorvik.wait();
  baseline.wait();
  fs::remove_all(home);
}
BENCHMARK(BM_GuiIdle)
    ->ArgName("share")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
