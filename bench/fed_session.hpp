// A session window's session without a connection: the shared record the window reads, fed by
// the benchmark, and the queue it writes to.
#pragma once

#include <mutex>
#include <optional>

#include "zk/base/queue.hpp"
#include "zk/client/client_session.hpp"
#include "zorvik/gui/viewer/session_window.hpp"

namespace zk::bench {

// The session's side the window reads, without a connection.
struct FedSession {
  std::mutex mutex;
  zk::client::ClientSession session;
  zk::client::Wake wake;
  std::optional<zk::base::Receiver<zk::proto::ControllerToHost>> outgoing;

  zorvik::gui::viewer::Connector connector() {
    return [this](const zk::client::ConnectRequest&, zk::client::Wake w) {
      std::lock_guard lock(mutex);
      auto [tx, rx] = zk::base::make_queue<zk::proto::ControllerToHost>();
      session.outgoing = std::move(tx);
      session.shared = std::make_shared<zk::client::SessionShared>();
      session.keys = std::make_shared<zk::client::KeyTracker>();
      session.stop = std::make_shared<zk::client::StopNotice>();
      outgoing.emplace(std::move(rx));
      wake = std::move(w);
      return session;
    };
  }
};

}  // namespace zk::bench
