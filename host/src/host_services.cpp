// Starting and stopping the network services: the direct listener, the device agent and the LAN
// announcement, all ended by one stop signal. A start is one step under the services mutex, so
// the last start to take it is the one whose services run and whose status is shown.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "zk/base/log.hpp"
#include "zorvik/host/direct.hpp"
#include "zorvik/host/host.hpp"
#include "zorvik/host/start.hpp"

namespace zorvik::host {

namespace asio = boost::asio;

namespace {

// Started from the executor's queue, never inline: the services mutex is held while the tasks
// are handed over, and a task must not run its first steps under it. Each task runs on a strand
// of its own, so the races it waits on complete on one thread at a time.
void spawn_later(const asio::any_io_executor& executor, asio::awaitable<void> task) {
  asio::post(executor, [executor, task = std::move(task)]() mutable {
    asio::co_spawn(asio::make_strand(executor), std::move(task), asio::detached);
  });
}

}  // namespace

void Host::start_services() {
  auto self = shared_from_this();
  {
    auto services = services_.lock();
    {
      // The old set ends: every receiver sees the change, then the sender goes.
      StopSignal old(std::move(*services));
      *services = StopSignal();
      old.set(true);
    }
    sharing_stopped_ = false;

    const settings::Config config = *settings_->reading();
    {
      auto status = status_.lock();
      status->device_name = config.device_name;
      status->unattended = config.unattended_key.has_value();
      status->numeric_id =
          config.server ? std::optional<std::string>(config.server->numeric_id) : std::nullopt;
      status->server_url =
          config.server ? std::optional<std::string>(config.server->url) : std::nullopt;
      status->server_state = config.server ? "connecting" : "disabled";
      status->direct_port.reset();
      status->direct_error.reset();
    }
    const StopReceiver stop = services->subscribe();
    if (config.allow_direct) {
      spawn_later(executor_, direct::listen(self, stop, config.direct_port));
    }
    if (config.server) {
      spawn_later(executor_, seams_.run_agent(*config.server, self, stop));
    }
    // Announced only where the direct listener runs.
    if (config.lan_discovery && config.allow_direct) {
      spawn_later(executor_, announce_lan(self, config.device_name, stop, config.direct_port));
    }
  }
  notify_changed();
}

void Host::stop_sharing() {
  {
    auto services = services_.lock();
    services->set(true);
    // Before the sessions are told: one whose handshake ends from now on is ended as it comes.
    sharing_stopped_ = true;
  }
  disconnect_all();
}

asio::awaitable<void> announce_lan(std::shared_ptr<Host> host, std::string device_name,
                                   StopReceiver stop, std::uint16_t port) {
  std::unique_ptr<LanAnnouncement> announcement;
  try {
    // The daemon's answers take a moment: the blocking pool waits for them.
    auto advertised = co_await asio::co_spawn(
        host->blocking_executor(),
        [&]() -> asio::awaitable<std::optional<zk::Result<std::unique_ptr<LanAnnouncement>>>> {
          co_return host->seams().advertise_on_lan(device_name, port);
        },
        asio::use_awaitable);
    if (advertised && *advertised) {
      announcement = std::move(**advertised);
    } else if (advertised) {
      zk::log::warn(kLogTarget, "LAN discovery disabled: {}", advertised->error());
    }
  } catch (...) {
    // The job itself failed: nothing runs, nothing to say.
  }
  co_await stop.changed();
  announcement.reset();
}

}  // namespace zorvik::host
