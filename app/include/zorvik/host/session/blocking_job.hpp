// Blocking work of a host session (display lists, system facts, file opening and reading, the
// input thread's start) runs on the runtime's pool for blocking work; the session waits for the
// result without blocking its own thread.
#pragma once

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "zk/base/error.hpp"

namespace zorvik::host::session {

// The text of a job that could not run to its end.
inline constexpr const char* kBackgroundTaskFailed = "background task failed";

namespace detail {

template <class F>
boost::asio::awaitable<zk::Result<std::invoke_result_t<F&>>> run_blocking_job(
    boost::asio::any_io_executor pool, F job) {
  using R = std::invoke_result_t<F&>;
  namespace asio = boost::asio;
  if (!pool) co_return zk::fail(zk::Error::from_text(kBackgroundTaskFailed));
  try {
    if constexpr (std::is_void_v<R>) {
      co_await asio::co_spawn(
          pool,
          [job = std::move(job)]() mutable -> asio::awaitable<void> {
            job();
            co_return;
          },
          asio::use_awaitable);
      co_return zk::Result<void>{};
    } else {
      // Carried in an optional: the runtime wants results it can make empty.
      std::optional<R> result = co_await asio::co_spawn(
          pool,
          [job = std::move(job)]() mutable -> asio::awaitable<std::optional<R>> {
            co_return std::optional<R>(job());
          },
          asio::use_awaitable);
      co_return zk::Result<R>(std::in_place, std::move(*result));
    }
  } catch (const std::exception&) {
    co_return zk::fail(zk::Error::from_text(kBackgroundTaskFailed));
  }
}

}  // namespace detail

// Runs `job` on `pool` and answers its result, or "background task failed" when the job itself
// failed (it threw, or the pool was shut down under it). A plain function in front of the
// coroutine: g++ 12 mishandles a temporary (a lambda, say) passed straight to a coroutine's
// by-value parameter, so the arguments reach it moved from named values.
template <class F>
boost::asio::awaitable<zk::Result<std::invoke_result_t<F&>>> blocking_job(
    boost::asio::any_io_executor pool, F job) {
  return detail::run_blocking_job(std::move(pool), std::move(job));
}

}  // namespace zorvik::host::session
