// Blocking work of a host session (display lists, system facts, file opening and reading, the
// input thread's start) runs on the runtime's pool for blocking work; the session waits for the
// result without blocking its own thread.
#pragma once

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "zk/base/error.hpp"

namespace zorvik::host::session {

// The text of a job that could not run to its end.
inline constexpr const char* kBackgroundTaskFailed = "background task failed";

namespace detail {

// What a job gives, with nothing as a value of its own.
template <class R>
using JobValue = std::conditional_t<std::is_void_v<R>, std::monostate, R>;

// The job's own coroutine, run on the pool. The job reaches it moved from a named value.
template <class F>
boost::asio::awaitable<std::optional<JobValue<std::invoke_result_t<F&>>>> job_on_pool(F job) {
  using R = std::invoke_result_t<F&>;
  if constexpr (std::is_void_v<R>) {
    job();
    co_return std::optional<std::monostate>();
  } else {
    // Carried in an optional: the runtime wants results it can make empty.
    co_return std::optional<R>(job());
  }
}

template <class F>
boost::asio::awaitable<zk::Result<std::invoke_result_t<F&>>> run_blocking_job(
    boost::asio::any_io_executor pool, F job) {
  using R = std::invoke_result_t<F&>;
  namespace asio = boost::asio;
  if (!pool) co_return zk::fail(zk::Error::from_text(kBackgroundTaskFailed));
  try {
    auto on_pool = job_on_pool(std::move(job));
    auto result = co_await asio::co_spawn(pool, std::move(on_pool), asio::use_awaitable);
    if constexpr (std::is_void_v<R>) {
      co_return zk::Result<void>{};
    } else {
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
