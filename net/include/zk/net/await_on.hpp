// Awaiting a task that runs on another executor (a strand of its own), with the caller's
// cancellation passed on to it.
//
// Asio 1.81's co_spawn does pass cancellation on by itself, but it keeps the task's signal
// inside the caller's slot and emits on it from a posted handler: when the task ends just before
// that handler runs, the caller's slot is cleared and the handler emits on freed memory. Here the
// signal is owned jointly by the caller and every handler that may still emit on it.
//
// The emit is posted, never dispatched: a dispatch from a handler nested inside the target strand
// runs at once, and can cancel the task before its first step, still waiting in the strand's
// queue. Asio 1.81 then throws out of co_spawn's entry point and ends the process. Posted, the
// emit runs after that first step.
#pragma once

#include <memory>
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace zk::net {

// What a cancellation does besides reaching the task; nothing by default.
struct NoCancelHook {
  void operator()(boost::asio::cancellation_type) const {}
};

// `on_cancel(type)` runs on `executor` just after the task got the cancellation, for a task whose
// operations may miss one (the WebSocket layer's read passes over a cancellation that comes while
// it answers a ping).
template <class T, class Executor, class OnCancel = NoCancelHook>
boost::asio::awaitable<T> await_on(Executor executor, boost::asio::awaitable<T> task,
                                   OnCancel on_cancel = {}) {
  namespace asio = boost::asio;
  auto signal = std::make_shared<asio::cancellation_signal>();
  asio::cancellation_state state = co_await asio::this_coro::cancellation_state;
  asio::cancellation_slot caller = state.slot();
  if (caller.is_connected()) {
    caller.assign([signal, executor, on_cancel](asio::cancellation_type type) {
      asio::post(executor, [signal, type, on_cancel] {
        signal->emit(type);
        on_cancel(type);
      });
    });
  }
  co_return co_await asio::co_spawn(
      executor, std::move(task), asio::bind_cancellation_slot(signal->slot(), asio::use_awaitable));
}

}  // namespace zk::net
