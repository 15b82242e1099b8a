#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "zk/media/cpu_usage.hpp"

namespace zk::media {
namespace {

using std::chrono::seconds;

// Time moves only when the test says. The test can wait until the watcher sleeps again, that is
// until it has done everything due at the current time.
class ManualCpuClock final : public CpuClock {
 public:
  time_point now() override {
    std::lock_guard lock(mutex_);
    return now_;
  }
  void sleep_for(std::chrono::nanoseconds duration) override {
    std::unique_lock lock(mutex_);
    const time_point wake = now_ + duration;
    sleeper_wake_ = wake;
    changed_.notify_all();
    changed_.wait(lock, [&] { return now_ >= wake; });
    sleeper_wake_.reset();
  }
  void advance(std::chrono::nanoseconds by) {
    std::lock_guard lock(mutex_);
    now_ += by;
    changed_.notify_all();
  }
  // True once a thread sleeps past the current time; false when none does within a long while.
  bool settled() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, seconds(30),
                             [&] { return sleeper_wake_ && *sleeper_wake_ > now_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  time_point now_{std::chrono::hours(1)};
  std::optional<time_point> sleeper_wake_;
};

class CpuWatchTest : public ::testing::Test {
 protected:
  CpuWatchTest()
      : watch({.clock = &clock,
               .sample = [this]() -> std::optional<CpuTimes> {
                 std::lock_guard lock(mutex);
                 ++samples;
                 // 25 % busy between any two readings.
                 return CpuTimes{samples * 25u, samples * 100u};
               },
               .start_thread =
                   [this](std::string name, std::function<void()> body) {
                     std::lock_guard lock(mutex);
                     names.push_back(name);
                     if (refuse_threads) return false;
                     threads.emplace_back(std::move(body));
                     return true;
                   }}) {}

  ~CpuWatchTest() override {
    // Nothing asks any more: a sleeping watcher that wakes a minute later ends.
    if (!threads.empty() && clock.settled()) clock.advance(seconds(60));
    for (auto& t : threads)
      t.join();
  }

  // One second passes and the watcher has done its tick.
  void tick() {
    clock.advance(seconds(1));
    ASSERT_TRUE(clock.settled());
  }

  std::size_t started() {
    std::lock_guard lock(mutex);
    return names.size();
  }

  ManualCpuClock clock;
  std::mutex mutex;
  std::uint64_t samples = 0;
  bool refuse_threads = false;
  std::vector<std::string> names;
  std::vector<std::thread> threads;
  CpuWatch watch;
};

TEST_F(CpuWatchTest, RunsWhileAskedAndEndsTenSecondsAfterTheLastQuestion) {
  EXPECT_EQ(watch.usage_percent(), std::nullopt);
  ASSERT_TRUE(clock.settled());  // the baseline is taken
  EXPECT_EQ(names, std::vector<std::string>{"zorvik-cpu"});
  EXPECT_EQ(watch.usage_percent(), std::nullopt);  // no tick yet
  tick();
  EXPECT_EQ(watch.usage_percent(), 25.0f);

  // Questions every 5 s keep the one watcher measuring.
  for (int round = 0; round < 4; ++round) {
    for (int s = 0; s < 5; ++s)
      tick();
    EXPECT_EQ(watch.usage_percent(), 25.0f);
  }
  EXPECT_EQ(started(), 1u);

  // Ten seconds without a question do not end it; the eleventh does.
  for (int s = 0; s < 10; ++s)
    tick();
  clock.advance(seconds(1));
  threads.front().join();
  threads.clear();
  EXPECT_EQ(watch.usage_percent(), std::nullopt);  // forgotten; a new watcher starts
  EXPECT_EQ(started(), 2u);
  ASSERT_TRUE(clock.settled());
  tick();
  EXPECT_EQ(watch.usage_percent(), 25.0f);
}

TEST_F(CpuWatchTest, AWatcherThatCannotStartIsTriedAgain) {
  refuse_threads = true;
  EXPECT_EQ(watch.usage_percent(), std::nullopt);
  EXPECT_EQ(watch.usage_percent(), std::nullopt);
  EXPECT_EQ(started(), 2u);
  refuse_threads = false;
  EXPECT_EQ(watch.usage_percent(), std::nullopt);
  EXPECT_EQ(started(), 3u);
  ASSERT_TRUE(clock.settled());
  tick();
  EXPECT_EQ(watch.usage_percent(), 25.0f);
}

TEST(CpuUsage, OfThisMachine) {
  EXPECT_EQ(cpu_usage_percent(), std::nullopt);
}

}  // namespace
}  // namespace zk::media
