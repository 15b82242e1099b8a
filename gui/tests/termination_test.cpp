// The program's end on SIGTERM, SIGINT and SIGHUP: the first asks the window loop to end, a
// second one ends the program at once.
#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "zorvik/gui/shell/termination.hpp"

namespace zorvik::gui::shell {
namespace {

using namespace std::chrono_literals;

bool quit_asked_within(std::chrono::seconds limit) {
  const auto give_up = std::chrono::steady_clock::now() + limit;
  while (!quit_requested()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

TEST(Termination, EachOfTheThreeSignalsAsksTheLoopToEndAndTheWakeIsCalled) {
  end_on_termination_signals();
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    reset_quit_request();
    std::atomic<int> woken{0};
    set_quit_wake([&] { ++woken; });
    ASSERT_EQ(::raise(signal), 0);
    EXPECT_TRUE(quit_asked_within(std::chrono::seconds(60))) << signal;
    // The flag is up before the loop is woken, so that the woken loop sees it.
    const auto give_up = std::chrono::steady_clock::now() + 60s;
    while (woken == 0 && std::chrono::steady_clock::now() < give_up)
      std::this_thread::sleep_for(5ms);
    set_quit_wake({});
    EXPECT_EQ(woken, 1) << signal;
  }
  reset_quit_request();
}

TEST(TerminationDeathTest, ASecondSignalEndsTheProgramAtOnce) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        end_on_termination_signals();
        reset_quit_request();
        ::raise(SIGTERM);
        // The first one only asks: nothing ends the loop here, so the program runs on.
        if (!quit_asked_within(std::chrono::seconds(60))) std::exit(1);
        ::raise(SIGINT);
        std::exit(2);
      },
      ::testing::ExitedWithCode(128 + SIGINT), "");
}

}  // namespace
}  // namespace zorvik::gui::shell
