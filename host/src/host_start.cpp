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

asio::awaitable<zk::Result<StartedHost>> run(std::shared_ptr<settings::SettingsStore> settings,
                                             HostSeams seams, asio::any_io_executor blocking,
                                             std::shared_ptr<control::Listener> control) {
  auto executor = co_await asio::this_coro::executor;

  // The loopback control listener, on a port the system chooses; a host started on its own
  // opens one for itself.
  if (!control) control = std::make_shared<control::Listener>(executor);
  const std::optional<std::uint16_t> control_port = control->port();

  if (auto unreadable = settings->unreadable())
    co_return zk::fail(zk::Error::from_text(std::move(*unreadable)));
  // What a host killed while receiving files left behind; a host running beside this one keeps
  // what it is writing.
  if (const std::size_t removed =
          session::remove_leftovers(settings->folder() / session::kReceivingRecords))
    zk::log::info(kLogTarget, "removed {} files left half-received when the host last stopped",
                  removed);

  Host::Parts parts;
  parts.executor = executor;
  parts.blocking = std::move(blocking);
  parts.data_folder = settings->folder();
  parts.settings = std::move(settings);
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
  control->serve(host, host->seams().control_service);
  host->start_services();
  co_return StartedHost{std::move(host), std::move(events)};
}

namespace {

asio::awaitable<void> run_into(std::promise<zk::Result<StartedHost>>& done,
                               std::shared_ptr<settings::SettingsStore> settings, HostSeams seams,
                               asio::any_io_executor blocking,
                               std::shared_ptr<control::Listener> control) {
  done.set_value(co_await run(std::move(settings), std::move(seams), std::move(blocking),
                              std::move(control)));
}

}  // namespace

zk::Result<StartedHost> start(asio::any_io_executor executor, asio::any_io_executor blocking,
                              std::shared_ptr<settings::SettingsStore> settings, HostSeams seams,
                              std::shared_ptr<control::Listener> control) {
  std::promise<zk::Result<StartedHost>> done;
  std::future<zk::Result<StartedHost>> result = done.get_future();
  asio::co_spawn(executor,
                 run_into(done, std::move(settings), std::move(seams), std::move(blocking),
                          std::move(control)),
                 [&done](std::exception_ptr failure) {
                   if (failure) done.set_exception(failure);
                 });
  try {
    return result.get();
  } catch (const std::exception& e) {
    return zk::fail(zk::Error::format("the host could not start: {}", e.what()));
  }
}

zk::Result<StartedHost> start(asio::any_io_executor executor, asio::any_io_executor blocking,
                              std::filesystem::path data_folder, HostSeams seams,
                              std::shared_ptr<control::Listener> control) {
  return start(std::move(executor), std::move(blocking),
               settings::SettingsStore::open(std::move(data_folder)), std::move(seams),
               std::move(control));
}

}  // namespace zorvik::host
