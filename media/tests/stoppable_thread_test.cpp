#include <pthread.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>

#include "zk/base/thread_name.hpp"
#include "zk/media/stoppable_thread.hpp"

namespace zk::media {
namespace {

using namespace std::chrono_literals;

// A body like the sound output's: looks at the flag every 100 ms, then closes its stream.
auto playing_body(std::shared_ptr<std::atomic<bool>> started,
                  std::shared_ptr<std::atomic<bool>> closed) {
  return [started, closed](const std::atomic<bool>& stop) {
    started->store(true);
    while (!stop.load())
      std::this_thread::sleep_for(100ms);
    std::this_thread::sleep_for(20ms);  // closing the stream takes a moment
    closed->store(true);
  };
}

void wait_for(const std::atomic<bool>& flag) {
  for (int i = 0; i < 500 && !flag.load(); ++i)
    std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(flag.load());
}

TEST(StoppableThread, TheThreadKnowsItsWholeName) {
  // Longer than the 15 bytes the kernel keeps; log and panic lines need all of it.
  std::string seen;
  char kernel[16] = {};
  {
    StoppableThread t("zorvik-audio-play", [&](const std::atomic<bool>&) {
      seen = base::current_thread_name();
      pthread_getname_np(pthread_self(), kernel, sizeof kernel);
    });
  }
  EXPECT_EQ(seen, "zorvik-audio-play");
  EXPECT_STREQ(kernel, "zorvik-audio-pl");
}

TEST(StoppableThread, ReleaseReturnsOnlyAfterTheThreadHasClosedItsStream) {
  auto started = std::make_shared<std::atomic<bool>>(false);
  auto closed = std::make_shared<std::atomic<bool>>(false);
  {
    StoppableThread t("zorvik-audio-out", playing_body(started, closed));
    EXPECT_EQ(t.name(), "zorvik-audio-out");
    wait_for(*started);
    EXPECT_FALSE(closed->load());
  }
  EXPECT_TRUE(closed->load());
}

// A body that fails ends only its thread; the release joins it and reports nothing.
TEST(StoppableThread, AThreadThatAlreadyFailedIsReleasedQuietly) {
  auto ended = std::make_shared<std::atomic<bool>>(false);
  {
    StoppableThread t("zorvik-audio-out", [ended](const std::atomic<bool>&) {
      ended->store(true);
      throw std::runtime_error("broken");
    });
    wait_for(*ended);
  }
  EXPECT_TRUE(ended->load());
}

TEST(StoppableThread, MovingKeepsOneOwnerAndAssigningReleasesTheOldThread) {
  auto started_a = std::make_shared<std::atomic<bool>>(false);
  auto closed_a = std::make_shared<std::atomic<bool>>(false);
  auto started_b = std::make_shared<std::atomic<bool>>(false);
  auto closed_b = std::make_shared<std::atomic<bool>>(false);
  StoppableThread a("a", playing_body(started_a, closed_a));
  StoppableThread moved(std::move(a));
  wait_for(*started_a);
  moved = StoppableThread("b", playing_body(started_b, closed_b));
  EXPECT_TRUE(closed_a->load());
  EXPECT_EQ(moved.name(), "b");
  wait_for(*started_b);
  EXPECT_FALSE(closed_b->load());
}

}  // namespace
}  // namespace zk::media
