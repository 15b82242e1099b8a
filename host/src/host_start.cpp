#include <future>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>

#include "zk/base/log.hpp"
#include "zorvik/host/session/leftover_files.hpp"
#include "zorvik/host/start.hpp"

namespace zorvik::host {

namespace asio = boost::asio;
using asio::ip::tcp;

asio::awaitable<zk::Result<StartedHost>> run(std::filesystem::path data_folder, HostSeams seams,
                                             asio::any_io_executor blocking) {
  auto executor = co_await asio::this_coro::executor;

  // The loopback control listener, on a port the system chooses.
  std::optional<tcp::acceptor> control;
  std::optional<std::uint16_t> control_port;
  {
    tcp::acceptor acceptor(executor);
    boost::system::error_code ec;
    acceptor.open(tcp::v4(), ec);
    if (!ec) acceptor.bind(tcp::endpoint(asio::ip::address_v4::loopback(), 0), ec);
    if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
      // The host runs on without a control service, and so without a session bar.
      zk::log::warn(kLogTarget, "cannot open the local control service: {}", ec.message());
    } else {
      const tcp::endpoint local = acceptor.local_endpoint(ec);
      if (!ec) control_port = local.port();
      control.emplace(std::move(acceptor));
    }
  }

  auto config = settings::Config::load(data_folder);
  if (!config) co_return zk::fail(std::move(config.error()));
  // What a host killed while receiving files left behind; a host running beside this one keeps
  // what it is writing.
  if (const std::size_t removed =
          session::remove_leftovers(data_folder / session::kReceivingRecords))
    zk::log::info(kLogTarget, "removed {} files left half-received when the host last stopped",
                  removed);

  Host::Parts parts;
  parts.executor = executor;
  parts.blocking = std::move(blocking);
  parts.data_folder = std::move(data_folder);
  parts.config = std::move(*config);
  parts.control_port = control_port;
  parts.powertoys = seams.powertoys_installed();
  parts.bar = seams.session_bar(control_port, seams.clock);
  parts.seams = std::move(seams);
  auto [host, events] = Host::create(std::move(parts));
  if (host->powertoys()) {
    zk::log::info(kLogTarget,
                  "PowerToys is installed: remote keys skip its remaps unless set otherwise");
  }
  // Before any listener is served: no connection may arrive while there is no password.
  host->new_password();
  if (control) {
    asio::co_spawn(asio::make_strand(executor),
                   host->seams().control_service(std::move(*control), host), asio::detached);
  }
  host->start_services();
  co_return StartedHost{std::move(host), std::move(events)};
}

namespace {

asio::awaitable<void> run_into(std::promise<zk::Result<StartedHost>>& done,
                               std::filesystem::path data_folder, HostSeams seams,
                               asio::any_io_executor blocking) {
  done.set_value(co_await run(std::move(data_folder), std::move(seams), std::move(blocking)));
}

}  // namespace

zk::Result<StartedHost> start(asio::any_io_executor executor, asio::any_io_executor blocking,
                              std::filesystem::path data_folder, HostSeams seams) {
  std::promise<zk::Result<StartedHost>> done;
  std::future<zk::Result<StartedHost>> result = done.get_future();
  asio::co_spawn(executor,
                 run_into(done, std::move(data_folder), std::move(seams), std::move(blocking)),
                 [&done](std::exception_ptr failure) {
                   if (failure) done.set_exception(failure);
                 });
  try {
    return result.get();
  } catch (const std::exception& e) {
    return zk::fail(zk::Error::format("the host could not start: {}", e.what()));
  }
}

}  // namespace zorvik::host
