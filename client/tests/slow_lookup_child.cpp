// A controller that dials a name while getaddrinfo hangs (the test preloads a slow one), then
// gives the stop ("stop") or lets the 10 s limit pass on its clock ("limit"), and prints how
// long the session took to end after that and why: "{ms} {reason}".
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include "session_fixture.hpp"

using namespace zk::client;
using namespace zk::client::testing;

int main(int argc, char** argv) {
  const char* mark = std::getenv("ZK_SLOW_LOOKUP_MARK");
  if (argc != 2 || mark == nullptr ||
      (std::strcmp(argv[1], "stop") != 0 && std::strcmp(argv[1], "limit") != 0)) {
    std::fprintf(stderr, "usage: ZK_SLOW_LOOKUP_MARK=FILE zk_slow_lookup_child stop|limit\n");
    return 2;
  }
  const bool stop = std::strcmp(argv[1], "stop") == 0;
  asio::io_context context;
  auto guard = asio::make_work_guard(context);
  std::thread runtime([&] { context.run(); });

  auto clock = std::make_shared<ManualClock>();
  auto environment = std::make_shared<FakeEnvironment>();
  WindowProbe window;
  SessionOptions options;
  options.clock = clock;
  ClientSession handle = start_client_session(
      context.get_executor(), routes::Direct{"slow-lookup.zorvik.test:7070", kPassword},
      test_identity(), environment, window.wake(), options);

  int status = 0;
  const auto give_up = std::chrono::steady_clock::now() + kWaitLimit;
  while (!std::filesystem::exists(mark) && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(2ms);
  if (!std::filesystem::exists(mark)) {
    std::printf("no lookup\n");
    status = 1;
  } else {
    const auto from = std::chrono::steady_clock::now();
    if (stop) {
      handle.stop->notify();
    } else {
      clock->advance(kDirectConnectLimit);
    }
    const auto ended = window.wait_for<events::Ended>(*handle.shared);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - from)
                        .count();
    std::printf("%lld %s\n", static_cast<long long>(ms),
                ended ? ended->reason.value_or("closed here").c_str() : "no end");
  }
  std::fflush(stdout);
  handle.stop->notify();
  guard.reset();
  runtime.join();
  return status;
}
