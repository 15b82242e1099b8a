// Racing an operation against a deadline on the session's clock, or against the window's stop.
// The loser is cancelled where it waits; what it opened is released with it.
#pragma once

#include <optional>
#include <utility>
#include <variant>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>

#include "zk/client/clock.hpp"
#include "zk/client/stop_notice.hpp"

namespace zk::client {

namespace deadline_detail {
template <class T>
inline constexpr bool kIsVariant = false;
template <class... A>
inline constexpr bool kIsVariant<std::variant<A...>> = true;
}  // namespace deadline_detail

// The operation's result, or none when the deadline came first.
template <class T>
boost::asio::awaitable<std::optional<T>> within_deadline(const Clock& clock,
                                                         Clock::time_point deadline,
                                                         boost::asio::awaitable<T> operation) {
  // Asio merges a variant's alternatives into the race's result: wrap one in a record first.
  static_assert(!deadline_detail::kIsVariant<T>);
  using namespace boost::asio::experimental::awaitable_operators;
  auto result = co_await (std::move(operation) || clock.sleep_until(deadline));
  if (result.index() == 0) co_return std::move(std::get<0>(result));
  co_return std::nullopt;
}

// The operation's result, or none when the stop came first.
template <class T>
boost::asio::awaitable<std::optional<T>> unless_stopped(StopNotice& stop,
                                                        boost::asio::awaitable<T> operation) {
  static_assert(!deadline_detail::kIsVariant<T>);
  using namespace boost::asio::experimental::awaitable_operators;
  if (stop.notified()) co_return std::nullopt;
  auto result = co_await (std::move(operation) || stop.wait());
  if (result.index() == 0) co_return std::move(std::get<0>(result));
  co_return std::nullopt;
}

}  // namespace zk::client
