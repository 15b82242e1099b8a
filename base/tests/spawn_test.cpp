// Tasks started beside their caller: a failure leaves one line naming the task, a cancellation
// none, and a failure awaited through thrown_as_error comes back as the task's error.
#include "zk/base/spawn.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "zk/base/log.hpp"

namespace zk::base {
namespace {

namespace asio = boost::asio;

struct Lines {
  std::mutex mutex;
  std::vector<std::string> text;
};

class KeptLines final : public log::Sink {
 public:
  explicit KeptLines(std::shared_ptr<Lines> lines) : lines_(std::move(lines)) {}
  void write_line(std::string_view line) override {
    std::lock_guard lock(lines_->mutex);
    lines_->text.emplace_back(line);
  }

 private:
  std::shared_ptr<Lines> lines_;
};

class SpawnTest : public ::testing::Test {
 protected:
  SpawnTest() {
    log::replace_for_tests(std::make_unique<KeptLines>(lines_), log::Filter(log::Level::Trace));
  }
  ~SpawnTest() override {
    log::replace_for_tests(log::stderr_sink(), log::Filter(log::Level::Off));
  }

  std::vector<std::string> lines() {
    std::lock_guard lock(lines_->mutex);
    return lines_->text;
  }

  std::shared_ptr<Lines> lines_ = std::make_shared<Lines>();
};

asio::awaitable<void> throws(std::string text) {
  throw std::runtime_error(text);
  co_return;
}

asio::awaitable<int> answers() {
  co_return 42;
}

asio::awaitable<void> waits_long() {
  asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::hours(1));
  co_await timer.async_wait(asio::use_awaitable);
}

TEST_F(SpawnTest, AFailedTaskLeavesOneLineNamingItAndOthersNone) {
  asio::io_context io;
  spawn(io.get_executor(), "zk::test", "the poll", throws(std::string(1000, 'x')));
  spawn(io.get_executor(), "zk::test", "the answer", answers());
  spawn(io.get_executor(), "zk::test", "the maker",
        [text = std::string("made, then failed")]() -> asio::awaitable<void> {
          throw std::runtime_error(text);
          co_return;
        });
  auto signal = std::make_shared<asio::cancellation_signal>();
  spawn(io.get_executor(), "zk::test", "the wait", waits_long(), signal->slot(), signal);
  io.poll();
  signal->emit(asio::cancellation_type::terminal);
  io.run();

  const std::vector<std::string> seen = lines();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_NE(seen[0].find("the poll failed: xxx"), std::string::npos);
  // What an exception says is cut before it reaches the log.
  EXPECT_LT(seen[0].size(), 500u);
  EXPECT_NE(seen[1].find("the maker failed: made, then failed"), std::string::npos);
}

TEST_F(SpawnTest, AThrownFailureComesBackAsTheTasksError) {
  asio::io_context io;
  std::optional<Status> got;
  auto task = [](std::optional<Status>& out) -> asio::awaitable<void> {
    auto failing = []() -> asio::awaitable<Status> {
      throw std::runtime_error("the display went away");
      co_return Status{};
    }();
    std::string what = "the session";
    auto guarded = thrown_as_error(std::move(failing), std::move(what));
    out = co_await std::move(guarded);
  };
  spawn(io.get_executor(), "zk::test", "the test", task(got));
  io.run();
  ASSERT_TRUE(got.has_value());
  ASSERT_FALSE(*got);
  EXPECT_EQ(fmt::format("{}", got->error()), "the session failed: the display went away");
  EXPECT_TRUE(lines().empty());
}

}  // namespace
}  // namespace zk::base
