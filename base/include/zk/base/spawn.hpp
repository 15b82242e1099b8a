// Tasks started beside their caller. A task that throws leaves one error line naming it; one
// that is cancelled leaves nothing; none disappears in silence.
#pragma once

#include <concepts>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>

#include "zk/base/error.hpp"

namespace zk::base {

// What a thrown failure says, cut to a length fit for a log line.
std::string exception_text(const std::exception_ptr& failure);

// Logs a task's failure under `target`: "<what> failed: <the exception>". Nothing for no
// failure or for a task ended by cancellation. Returns whether it was a failure.
bool log_task_failure(std::string_view target, std::string_view what,
                      const std::exception_ptr& failure);

// Awaits `task`; what it throws comes back as its error, "<what> failed: <the exception>". For a
// task after which its caller must run its end steps whatever happened.
template <class T>
boost::asio::awaitable<Result<T>> thrown_as_error(boost::asio::awaitable<Result<T>> task,
                                                  std::string what) {
  std::exception_ptr failure;
  try {
    co_return co_await std::move(task);
  } catch (...) {
    failure = std::current_exception();
  }
  co_return fail(Error::from_text(what + " failed: " + exception_text(failure)));
}

// What is told of a task's end, whatever its result.
struct TaskEnd {
  std::string target;
  std::string what;
  // Kept alive until the task has ended (a cancellation signal, for one).
  std::shared_ptr<const void> keep;

  template <class... Results>
  void operator()(const std::exception_ptr& failure, Results&&...) const {
    log_task_failure(target, what, failure);
  }
};

// Starts `task` on `executor`; its failure is logged under `target` as `what`.
template <class Executor, class T>
void spawn(const Executor& executor, std::string_view target, std::string what,
           boost::asio::awaitable<T> task) {
  boost::asio::co_spawn(executor, std::move(task),
                        TaskEnd{std::string(target), std::move(what), nullptr});
}

// The same for a function that makes the task; the function lives as long as the task, so the
// task may use what it captures.
template <class Executor, class MakeTask>
requires std::invocable<MakeTask&>
void spawn(const Executor& executor, std::string_view target, std::string what,
           MakeTask&& make_task) {
  boost::asio::co_spawn(executor, std::forward<MakeTask>(make_task),
                        TaskEnd{std::string(target), std::move(what), nullptr});
}

// The same, cancelled through `slot`; `keep` lives until the task has ended.
template <class Executor, class T>
void spawn(const Executor& executor, std::string_view target, std::string what,
           boost::asio::awaitable<T> task, boost::asio::cancellation_slot slot,
           std::shared_ptr<const void> keep = nullptr) {
  boost::asio::co_spawn(executor, std::move(task),
                        boost::asio::bind_cancellation_slot(
                            slot, TaskEnd{std::string(target), std::move(what), std::move(keep)}));
}

}  // namespace zk::base
