// Awaiting a task that runs on another executor (a strand of its own), with the caller's
// cancellation passed on to it.
//
// Asio 1.81's co_spawn does pass cancellation on by itself, but it keeps the task's signal
// inside the caller's slot and emits on it from a posted handler: when the task ends just before
// that handler runs, the caller's slot is cleared and the handler emits on freed memory. Here the
// signal is owned jointly by the caller and every handler that may still emit on it.
#pragma once

#include <memory>
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace zk::net {

template <class T, class Executor>
boost::asio::awaitable<T> await_on(Executor executor, boost::asio::awaitable<T> task) {
  namespace asio = boost::asio;
  auto signal = std::make_shared<asio::cancellation_signal>();
  asio::cancellation_state state = co_await asio::this_coro::cancellation_state;
  asio::cancellation_slot caller = state.slot();
  if (caller.is_connected()) {
    caller.assign([signal, executor](asio::cancellation_type type) {
      asio::dispatch(executor, [signal, type] { signal->emit(type); });
    });
  }
  co_return co_await asio::co_spawn(
      executor, std::move(task), asio::bind_cancellation_slot(signal->slot(), asio::use_awaitable));
}

}  // namespace zk::net
