// The small pieces the host's tasks meet through: the driven clock, the stop signal, the
// lock-order check and the failed-attempt table.
#include <gtest/gtest.h>

#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>

#include "zk/base/notifier.hpp"
#include "zorvik/host/clock.hpp"
#include "zorvik/host/failed_attempts.hpp"
#include "zorvik/host/host_lock.hpp"
#include "zorvik/host/stop_signal.hpp"

namespace zorvik::host {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using namespace asio::experimental::awaitable_operators;

void poll(asio::io_context& io) {
  io.restart();
  io.poll();
}

TEST(ManualClock, SleepersWakeWhenTheClockReachesThem) {
  asio::io_context io;
  auto clock = std::make_shared<ManualClock>();
  std::vector<int> woke;
  auto sleeper = [&](int n, Duration d) -> asio::awaitable<void> {
    co_await clock->sleep_for(d);
    woke.push_back(n);
  };
  asio::co_spawn(io, sleeper(1, 60s), asio::detached);
  asio::co_spawn(io, sleeper(2, 250ms), asio::detached);
  asio::co_spawn(io, sleeper(3, 0s), asio::detached);
  poll(io);
  EXPECT_EQ(woke, std::vector<int>{3});
  EXPECT_EQ(clock->sleepers(), 2U);
  clock->advance(249ms);
  poll(io);
  EXPECT_EQ(woke, std::vector<int>{3});
  clock->advance(1ms);
  poll(io);
  EXPECT_EQ(woke, (std::vector<int>{3, 2}));
  clock->advance(60s);
  poll(io);
  EXPECT_EQ(woke, (std::vector<int>{3, 2, 1}));
  EXPECT_EQ(clock->sleepers(), 0U);
}

TEST(ManualClock, ALosingSleepIsCancelledAndForgotten) {
  asio::io_context io;
  auto clock = std::make_shared<ManualClock>();
  zk::base::Notifier notifier;
  std::optional<std::size_t> winner;
  auto race = [&]() -> asio::awaitable<void> {
    auto r = co_await (clock->sleep_for(10s) || notifier.wait());
    winner = r.index();
  };
  asio::co_spawn(io, race(), asio::detached);
  poll(io);
  EXPECT_EQ(clock->sleepers(), 1U);
  notifier.notify();
  poll(io);
  EXPECT_EQ(winner, 1U);
  EXPECT_EQ(clock->sleepers(), 0U);
}

TEST(StopSignal, ReceiversSeeChangesAndTheSenderGoing) {
  asio::io_context io;
  auto signal = std::make_unique<StopSignal>();
  StopReceiver early = signal->subscribe();
  std::vector<std::string> seen;
  auto watch = [&](StopReceiver r, std::string name) -> asio::awaitable<void> {
    while (co_await r.changed())
      seen.push_back(name + (r.is_set() ? " set" : " unset"));
    seen.push_back(name + " gone");
  };
  asio::co_spawn(io, watch(early, "a"), asio::detached);
  poll(io);
  EXPECT_TRUE(seen.empty());
  signal->set(true);
  // A receiver made after the change waits for the next one.
  asio::co_spawn(io, watch(signal->subscribe(), "b"), asio::detached);
  poll(io);
  EXPECT_EQ(seen, std::vector<std::string>{"a set"});
  EXPECT_TRUE(early.is_set());
  signal.reset();
  poll(io);
  EXPECT_EQ(seen, (std::vector<std::string>{"a set", "a gone", "b gone"}));
  EXPECT_FALSE(early.sender_alive());
}

TEST(HostLockOrder, OnlyTheListedNestingsAreAllowed) {
  EXPECT_TRUE(nesting_allowed(HostLock::sessions, HostLock::access));
  EXPECT_FALSE(nesting_allowed(HostLock::access, HostLock::sessions));
  EXPECT_TRUE(nesting_allowed(HostLock::transcripts, HostLock::pending_notes));
  EXPECT_TRUE(nesting_allowed(HostLock::pending_notes, HostLock::chat_history));
  EXPECT_FALSE(nesting_allowed(HostLock::config, HostLock::config));
  EXPECT_FALSE(nesting_allowed(HostLock::board, HostLock::sessions));
  if (!kHostLockOrderChecked) GTEST_SKIP() << "the lock-order check is off in this build";
  Guarded<int> sessions(HostLock::sessions, 1);
  Guarded<int> access(HostLock::access, 2);
  {
    auto a = sessions.lock();
    auto b = access.lock();
    EXPECT_EQ(*a + *b, 3);
  }
  // Released in either order, the record stays right: the other order is refused.
  EXPECT_DEATH(
      {
        auto b = access.lock();
        auto a = sessions.lock();
      },
      "host lock order: sessions taken while access is held");
  EXPECT_DEATH(
      {
        auto a = sessions.lock();
        auto again = sessions.lock();
      },
      "host lock order: sessions taken while sessions is held");
}

TEST(FailedAttempts, FiveWrongPasswordsWithinAMinuteRefuse) {
  FailedAttempts table;
  const auto a = asio::ip::make_address("10.0.0.5");
  const auto b = asio::ip::make_address("::ffff:10.0.0.5");
  Instant t{};
  for (int i = 0; i < 4; ++i) {
    table.note_failed_attempt(a, t);
    t += 50s;
    EXPECT_FALSE(table.too_many_failures(a, t));
  }
  table.note_failed_attempt(a, t);
  EXPECT_TRUE(table.too_many_failures(a, t + 59s));
  // An IPv6 form of the address is another address.
  EXPECT_FALSE(table.too_many_failures(b, t));
  // Refused connections are not counted; 60 s after the last failure the count starts again.
  EXPECT_EQ(table.reserve(a, t + 59s), Admission::TooManyFailures);
  EXPECT_FALSE(table.too_many_failures(a, t + 60s));
  table.note_failed_attempt(a, t + 61s);
  EXPECT_FALSE(table.too_many_failures(a, t + 61s));
}

TEST(FailedAttempts, HandshakesUnderWayCountAndAreCapped) {
  FailedAttempts table;
  const auto a = asio::ip::make_address("10.0.0.5");
  const Instant t{};
  for (int i = 0; i < 3; ++i)
    table.note_failed_attempt(a, t);
  EXPECT_EQ(table.reserve(a, t), Admission::Admitted);
  // Two under way at most per address.
  EXPECT_EQ(table.reserve(a, t), Admission::Admitted);
  // Three failures and two under way make five: refused before it starts.
  EXPECT_EQ(table.reserve(a, t), Admission::TooManyFailures);
  table.release(a, true, t);
  EXPECT_EQ(table.reserve(a, t), Admission::TooManyFailures);
  table.release(a, false, t);
  EXPECT_FALSE(table.too_many_failures(a, t));
  EXPECT_EQ(table.reserve(a, t), Admission::Admitted);
  table.release(a, true, t);
  EXPECT_EQ(table.handshakes_under_way(), 0U);
  EXPECT_TRUE(table.too_many_failures(a, t));

  FailedAttempts fresh;
  EXPECT_EQ(fresh.reserve(a, t), Admission::Admitted);
  EXPECT_EQ(fresh.reserve(a, t), Admission::Admitted);
  EXPECT_EQ(fresh.reserve(a, t), Admission::TooManyHandshakes);
  // Reserved handshakes answer from the start: 32 of them fill the host.
  for (std::size_t i = 2; i < kAnsweringInAll; ++i) {
    const auto other = asio::ip::make_address_v4(static_cast<asio::ip::address_v4::uint_type>(i));
    EXPECT_EQ(fresh.reserve(other, t), Admission::Admitted);
  }
  EXPECT_EQ(fresh.reserve(asio::ip::make_address("10.9.9.9"), t), Admission::TooManyHandshakes);
  EXPECT_EQ(fresh.handshakes_under_way(), kAnsweringInAll);
}

}  // namespace
}  // namespace zorvik::host
