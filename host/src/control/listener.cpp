#include "zorvik/host/control/listener.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/strand.hpp>

#include "zk/base/log.hpp"
#include "zorvik/host/host.hpp"

namespace zorvik::host::control {

namespace asio = boost::asio;
using asio::ip::tcp;

Listener::Listener(asio::any_io_executor executor) : executor_(std::move(executor)) {
  tcp::acceptor acceptor(executor_);
  boost::system::error_code ec;
  acceptor.open(tcp::v4(), ec);
  if (!ec) acceptor.bind(tcp::endpoint(asio::ip::address_v4::loopback(), 0), ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    zk::log::warn(host::kLogTarget, "cannot open the local control service: {}", ec.message());
    return;
  }
  const tcp::endpoint local = acceptor.local_endpoint(ec);
  if (ec) {
    zk::log::warn(host::kLogTarget, "cannot open the local control service: {}", ec.message());
    return;
  }
  port_ = local.port();
  acceptor_.emplace(std::move(acceptor));
}

void Listener::serve(const std::shared_ptr<Host>& host, const ControlService& service) {
  {
    std::lock_guard lock(slot_->mutex);
    slot_->host = host;
  }
  std::lock_guard starting(start_mutex_);
  if (!acceptor_ || !service) return;
  HostSource source = [slot = slot_]() -> std::shared_ptr<Host> {
    std::lock_guard lock(slot->mutex);
    return slot->host.lock();
  };
  tcp::acceptor acceptor = std::move(*acceptor_);
  acceptor_.reset();
  asio::co_spawn(asio::make_strand(executor_), service(std::move(acceptor), std::move(source)),
                 asio::detached);
}

std::shared_ptr<Host> Listener::current() const {
  std::lock_guard lock(slot_->mutex);
  return slot_->host.lock();
}

}  // namespace zorvik::host::control
