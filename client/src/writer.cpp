#include <algorithm>
#include <optional>
#include <set>
#include <variant>
#include <vector>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/this_coro.hpp>

#include "zk/base/log.hpp"
#include "zk/client/reader_writer.hpp"
#include "zk/client/session_shared.hpp"
#include "zk/proto/clipboard.hpp"
#include "zk/proto/messages.hpp"

namespace zk::client {

namespace asio = boost::asio;
using proto::ControllerToHost;
using proto::Key;

namespace {

constexpr const char* kLog = "zk_client";

bool is_paste_modifier(Key key) {
  return key == Key::Control || key == Key::RightControl || key == Key::Meta ||
         key == Key::RightMeta;
}

const proto::to_host::KeyEvent* as_key(const ControllerToHost& m) {
  return std::get_if<proto::to_host::KeyEvent>(&m);
}

bool cancelled(asio::cancellation_state state) {
  return state.cancelled() != asio::cancellation_type::none;
}

class Writer {
 public:
  explicit Writer(WriterInputs inputs) : in_(std::move(inputs)) {}

  asio::awaitable<void> run() {
    auto wake = std::make_shared<base::Notifier>();
    in_.paste_answers.set_notifier(wake);
    in_.outgoing.set_notifier(wake);
    in_.bulk.set_notifier(wake);
    for (;;) {
      std::vector<ControllerToHost> out;
      if (!take_one(out)) {
        if (in_.paste_answers.disconnected() && in_.outgoing.disconnected() &&
            in_.bulk.disconnected() && !pending_)
          break;
        co_await wait_for(*wake);
        if (cancelled(co_await asio::this_coro::cancellation_state)) co_return;
        continue;
      }
      if (!co_await send_all(out)) {
        if (cancelled(co_await asio::this_coro::cancellation_state)) co_return;
        break;
      }
    }
    co_await in_.channel.shutdown();
  }

 private:
  struct PendingPaste {
    std::uint32_t id = 0;
    Key key = Key::V;
    Clock::time_point deadline;
  };

  asio::awaitable<void> wait_for(base::Notifier& wake) {
    using namespace asio::experimental::awaitable_operators;
    if (pending_) {
      co_await (wake.wait() || in_.clock->sleep_until(pending_->deadline));
    } else {
      co_await wake.wait();
    }
  }

  // One step from the first source that has something, in the fixed order: paste answers,
  // the paste deadline, the outgoing queue, the bulk queue.
  bool take_one(std::vector<ControllerToHost>& out) {
    if (auto answer = in_.paste_answers.try_pop()) {
      if (pending_ && answer->id == pending_->id) release(answer->pasted, out);
      return true;
    }
    if (pending_ && in_.clock->now() >= pending_->deadline) {
      log::warn(kLog,
                "session {}: the clipboard for a paste did not arrive in time: pasting without it",
                in_.label);
      release(0, out);
      return true;
    }
    if (auto message = in_.outgoing.try_pop()) {
      filter(std::move(*message), out);
      return true;
    }
    if (auto message = in_.bulk.try_pop()) {
      out.push_back(std::move(*message));
      return true;
    }
    return false;
  }

  bool paste_condition() {
    auto state = in_.shared->clipboard_state.lock();
    return state->host_on_demand && clipboard_mode_sends(state->mode) && state->may_control &&
           state->host_platform.has_value();
  }

  void filter(ControllerToHost message, std::vector<ControllerToHost>& out) {
    const auto* key = as_key(message);
    // The host lets go of every key, so no modifier is held any more: a later plain V is typed.
    if (std::holds_alternative<proto::to_host::ReleaseAll>(message)) modifiers_.clear();
    if (key && is_paste_modifier(key->key)) {
      if (key->down) {
        modifiers_.insert(key->key);
      } else {
        modifiers_.erase(key->key);
      }
    }
    if (pending_ && proto::is_held_during_paste(message)) {
      held_.push_back(std::move(message));
      return;
    }
    if (key && key->key == Key::V && key->down && !modifiers_.empty() && paste_condition()) {
      pending_ =
          PendingPaste{proto::next_clipboard_transfer_id(), Key::V, in_.clock->now() + kPasteHold};
      // A closed queue loses the request; the deadline then releases the paste.
      in_.clipboard.push(
          clipboard_requests::Paste{pending_->id, static_cast<std::uint8_t>(Key::V)});
      return;
    }
    out.push_back(std::move(message));
  }

  void release(std::uint8_t pasted, std::vector<ControllerToHost>& out) {
    const Key key = pending_->key;
    pending_.reset();
    if (pasted == 0) out.push_back(proto::to_host::KeyEvent{key, true});
    bool release_dropped = pasted == 0;
    for (auto& message : held_) {
      const auto* held_key = as_key(message);
      if (!release_dropped && held_key && held_key->key == key && !held_key->down) {
        release_dropped = true;
        continue;
      }
      out.push_back(std::move(message));
    }
    held_.clear();
  }

  asio::awaitable<bool> send_all(std::vector<ControllerToHost>& out) {
    for (const auto& message : out) {
      auto adapted = proto::for_peer_version(message, in_.protocol);
      if (!adapted) continue;
      const std::vector<std::uint8_t> bytes = proto::encode(*adapted);
      auto sent = co_await in_.channel.send_bytes(bytes);
      if (!sent) {
        if (!cancelled(co_await asio::this_coro::cancellation_state))
          log::warn(kLog, "session {}: sending to the host failed, nothing more will be sent: {}",
                    in_.label, sent.error());
        co_return false;
      }
      in_.shared->messages_sent.fetch_add(1);
    }
    co_return true;
  }

  WriterInputs in_;
  std::vector<ControllerToHost> held_;
  std::optional<PendingPaste> pending_;
  std::set<Key> modifiers_;
};

}  // namespace

asio::awaitable<void> client_writer_task(WriterInputs inputs) {
  Writer writer(std::move(inputs));
  co_await writer.run();
}

}  // namespace zk::client
