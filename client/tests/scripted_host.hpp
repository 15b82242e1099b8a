// A host side for session tests that the test drives message by message: it accepts one
// controller on loopback TCP, sends what the test queues, and keeps what the controller sends.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "session_fixture.hpp"
#include "zk/base/queue.hpp"
#include "zk/testsupport/async_runner.hpp"

namespace zk::client::testing {

class ScriptedHost {
 public:
  // Called on a runtime thread for every message from the controller, pings excluded, under the
  // host's lock: it may send but not read what was received. Pings are answered, in turn with
  // what the test sends, as a host answers them, so that a long test is not ended for silence.
  using Handler = std::function<void(proto::ControllerToHost&, ScriptedHost&)>;

  explicit ScriptedHost(testsupport::AsyncRunner& runner, Handler handler = {},
                        net::secure::HostHandshakeConfig config = password_host())
      : state_(std::make_shared<State>()), host_(runner.executor()) {
    auto [tx, rx] = base::make_queue<proto::HostToController>();
    script_ = std::move(tx);
    state_->handler = std::move(handler);
    state_->self = this;
    done_ = runner.start(run(state_, host_, std::move(rx), std::move(config)));
  }
  ScriptedHost(const ScriptedHost&) = delete;
  ScriptedHost& operator=(const ScriptedHost&) = delete;
  ~ScriptedHost() {
    {
      std::lock_guard lock(state_->mutex);
      state_->self = nullptr;
    }
    script_.reset();
    (void)done_.get();
  }

  std::string address() const { return host_.address(); }

  // Sent in order, once the controller is connected. Any thread may call it.
  void send(proto::HostToController message) const { script_.push(std::move(message)); }
  // The host goes once what is queued has been sent.
  void close() { script_.reset(); }

  std::vector<proto::ControllerToHost> received() const {
    std::lock_guard lock(state_->mutex);
    return state_->received;
  }

 private:
  struct State {
    std::mutex mutex;
    std::vector<proto::ControllerToHost> received;
    Handler handler;
    ScriptedHost* self = nullptr;
  };

  // Parameters, not lambda captures: they live as long as the coroutine.
  static asio::awaitable<void> take_messages(std::shared_ptr<State> state,
                                             std::shared_ptr<net::SecureReceiver> receiver,
                                             base::Sender<proto::HostToController> answers) {
    while (auto message = co_await next_from_controller(*receiver, false)) {
      if (auto* ping = std::get_if<proto::to_host::Ping>(&*message)) {
        answers.push(proto::to_controller::Pong{ping->value});
        continue;
      }
      std::lock_guard lock(state->mutex);
      if (state->handler && state->self) state->handler(*message, *state->self);
      state->received.push_back(std::move(*message));
    }
  }

  static asio::awaitable<bool> run(std::shared_ptr<State> state, TcpHost& host,
                                   base::Receiver<proto::HostToController> script,
                                   net::secure::HostHandshakeConfig config) {
    auto peer = co_await host.accept(std::move(config));
    if (!peer) co_return false;
    // Answers to pings go first; the host ends with the script.
    auto [answers, answers_rx] = base::make_queue<proto::HostToController>();
    auto wake = std::make_shared<base::Notifier>();
    script.set_notifier(wake);
    answers_rx.set_notifier(wake);
    // The controller's messages are read meanwhile, so that it is never held up.
    asio::co_spawn(
        co_await asio::this_coro::executor,
        take_messages(state,
                      std::make_shared<net::SecureReceiver>(std::move(peer->channel.receiver)),
                      std::move(answers)),
        asio::detached);
    for (;;) {
      auto message = answers_rx.try_pop();
      if (!message) message = script.try_pop();
      if (!message) {
        if (script.disconnected()) break;
        co_await wake->wait();
        continue;
      }
      if (!co_await peer->channel.sender.send(*message)) break;
    }
    co_await peer->channel.sender.shutdown();
    co_return true;
  }

  std::shared_ptr<State> state_;
  TcpHost host_;
  base::Sender<proto::HostToController> script_;
  testsupport::AsyncRunner::Handle<bool> done_;
};

}  // namespace zk::client::testing
