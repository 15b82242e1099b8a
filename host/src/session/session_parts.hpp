// Pieces the session's sources share among themselves.
#pragma once

#include <memory>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/cancellation_state.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>

#include "zk/base/spawn.hpp"
#include "zk/media/displays.hpp"
#include "zk/net/secure_channel.hpp"
#include "zk/proto/host_records.hpp"
#include "zorvik/host/session/host_session.hpp"

namespace zorvik::host::session {

inline bool was_cancelled(const boost::asio::cancellation_state& state) {
  return state.cancelled() != boost::asio::cancellation_type::none;
}

// A task of the session, stopped from the session's own strand.
class TaskHandle {
 public:
  TaskHandle() = default;
  explicit TaskHandle(std::shared_ptr<boost::asio::cancellation_signal> signal)
      : signal_(std::move(signal)) {}
  // The task's next wait ends at once, and it returns.
  void stop() {
    if (signal_) signal_->emit(boost::asio::cancellation_type::terminal);
  }

 private:
  std::shared_ptr<boost::asio::cancellation_signal> signal_;
};

// Starts `task` on `executor` (the session's strand; stop it only from there).
inline TaskHandle spawn_task(const boost::asio::any_io_executor& executor, std::string what,
                             boost::asio::awaitable<void> task) {
  auto signal = std::make_shared<boost::asio::cancellation_signal>();
  // The task's end keeps the signal alive for as long as the task may use its slot.
  zk::base::spawn(executor, kLogTarget, std::move(what), std::move(task), signal->slot(), signal);
  return TaskHandle(signal);
}

// What the start hands from the registration to the reader and the capture thread.
struct SessionPipes {
  zk::net::SecureReceiver receiver;
  std::optional<FrameSender> video;
  std::shared_ptr<const SessionSeams> seams;
};

std::vector<zk::proto::DisplayInfo> wire_displays(const std::vector<zk::media::DisplayInfo>& list);

// The end of a session that had registered: the writer gets its last moment, then the host
// state forgets the session; a one-time password is replaced after it was used.
boost::asio::awaitable<zk::Status> finish_host_session(HostSession& s, TaskHandle& writer,
                                                       zk::Status reason);

// A terminal-kind host answers with a notice and ends.
boost::asio::awaitable<zk::Status> terminal_path(HostSession& s);

}  // namespace zorvik::host::session
