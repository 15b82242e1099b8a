// The loopback control listener of the running program: opened once, on a port the system
// chooses, and served on behalf of whichever host is sharing. Every share of the program uses
// the same listener and port; between shares a connection is closed unanswered.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "zorvik/host/seams.hpp"

namespace zorvik::host {

class Host;

namespace control {

class Listener {
 public:
  // Binds 127.0.0.1 on a port the system chooses. A listener that cannot be opened is logged and
  // has no port: the hosts run without a control service, and so without a session bar.
  explicit Listener(boost::asio::any_io_executor executor);
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  std::optional<std::uint16_t> port() const { return port_; }

  // Connections are served for `host` from now on. The listener holds it weakly: a host nobody
  // else keeps is served no more. The first call starts the accepting loop with `service`, on
  // the executor the listener was opened on; it runs for as long as that runtime runs.
  void serve(const std::shared_ptr<Host>& host, const ControlService& service);

  // The host served now, if any.
  std::shared_ptr<Host> current() const;

 private:
  struct Slot {
    std::mutex mutex;
    std::weak_ptr<Host> host;
  };

  boost::asio::any_io_executor executor_;
  std::shared_ptr<Slot> slot_ = std::make_shared<Slot>();
  std::mutex start_mutex_;
  std::optional<boost::asio::ip::tcp::acceptor> acceptor_;
  std::optional<std::uint16_t> port_;
};

}  // namespace control
}  // namespace zorvik::host
