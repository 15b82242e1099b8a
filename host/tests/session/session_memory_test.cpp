// Sessions one after another against a real host over loopback: what the host holds after the
// fortieth is what it held after the first. Every session's threads end and its memory goes.
#include <gtest/gtest.h>

#include <algorithm>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "loopback_controller.hpp"
#include "zk/testsupport/heap_usage.hpp"

namespace zorvik::host::session::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::size_t threads_now() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/task"))
    ++n;
  return n;
}

std::size_t resident_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stoul(line.substr(6));
  }
  return 0;
}

TEST(SessionMemory, FortySessionsOneAfterAnotherLeaveNothingBehind) {
  SessionHarness parts;
  SessionSeams seams = parts.seams;
  seams.thread_clock = steady_thread_clock();
  LoopbackHost loopback(std::move(seams));
  ASSERT_TRUE(loopback.listening());
  zk::net::testing::AsyncRunner peers{2};

  auto one_session = [&](int round) {
    const std::string password = loopback.host->status().otp;
    auto connected = peers.run(dial(loopback.port, password));
    ASSERT_TRUE(connected) << round << ": " << connected.error().chained_text();
    auto controller = std::make_unique<Controller>(std::move(*connected), peers.executor());
    auto reading = peers.start(read_everything(controller.get()));
    ASSERT_TRUE(controller->wait([&] { return controller->picture_.has_value(); })) << round;
    loopback.host->disconnect_all();
    (void)reading.get();
    const auto give_up = std::chrono::steady_clock::now() + 20s;
    while (!loopback.host->status().sessions.empty() && std::chrono::steady_clock::now() < give_up)
      std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(loopback.host->status().sessions.empty()) << round;
    // The one-time password is replaced just after the session leaves the list.
    while (loopback.host->status().otp == password && std::chrono::steady_clock::now() < give_up)
      std::this_thread::sleep_for(5ms);
    ASSERT_NE(loopback.host->status().otp, password) << round;
  };
  // A session's threads end by themselves shortly after it.
  auto settled_threads = [&](std::size_t at_most) {
    const auto give_up = std::chrono::steady_clock::now() + 20s;
    while (threads_now() > at_most && std::chrono::steady_clock::now() < give_up)
      std::this_thread::sleep_for(10ms);
    return threads_now();
  };

  const std::size_t threads_before = threads_now();
  one_session(0);
  const std::size_t threads_first = settled_threads(threads_before);
  const std::size_t heap_first = zk::testsupport::live_heap_bytes();
  const std::size_t resident_first = resident_kib();
  for (int round = 1; round < 40; ++round) {
    one_session(round);
    if (::testing::Test::HasFatalFailure()) return;
  }
  const std::size_t threads_last = settled_threads(threads_first);
  // The live heap of a few hundred KiB moves by tens of KiB with what the runtime and the log
  // happen to hold, and on a loaded machine the last session's buffers may still be on their way
  // out: it is given the time the threads are. A leak of a session's buffers stays far above.
  const std::size_t heap_bound = heap_first + std::max<std::size_t>(heap_first / 10, 128 * 1024);
  std::size_t heap_last = zk::testsupport::live_heap_bytes();
  for (const auto give_up = std::chrono::steady_clock::now() + 10s;
       heap_last > heap_bound && std::chrono::steady_clock::now() < give_up;
       heap_last = zk::testsupport::live_heap_bytes())
    std::this_thread::sleep_for(50ms);
  std::printf(
      "threads %zu, %zu after one session, %zu after forty; heap %.1f MiB -> %.1f MiB; "
      "resident %zu KiB -> %zu KiB\n",
      threads_before, threads_first, threads_last, heap_first / 1048576.0, heap_last / 1048576.0,
      resident_first, resident_kib());
  EXPECT_LE(threads_last, threads_first);
  EXPECT_LE(heap_last, heap_bound);
  loopback.stop();
}

}  // namespace
}  // namespace zorvik::host::session::testing
