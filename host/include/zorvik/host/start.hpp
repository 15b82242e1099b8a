// Turning a running copy of the program into a host: the loopback control listener it is served
// on, the settings, the one host record, the first one-time password, the control service and the
// network services.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "zk/base/error.hpp"
#include "zorvik/host/control/listener.hpp"
#include "zorvik/host/host.hpp"
#include "zorvik/host/host_event.hpp"
#include "zorvik/host/seams.hpp"
#include "zorvik/host/stop_signal.hpp"

namespace zorvik::host {

struct StartedHost {
  std::shared_ptr<Host> host;
  // The support window drains it.
  EventReceiver events;
};

// The start-up itself, on the runtime that will run every task of the host. The host reads and
// changes the settings through `settings`, the program's store, whose folder is its data folder.
// Settings that could not be read end it with that error, and nothing of the host remains. The
// host is served on `control`, the program's one control listener, when given (every share of
// the program passes the same); without it the host opens a listener of its own.
boost::asio::awaitable<zk::Result<StartedHost>> run(
    std::shared_ptr<settings::SettingsStore> settings, HostSeams seams,
    boost::asio::any_io_executor blocking, std::shared_ptr<control::Listener> control = nullptr);

// Runs `run` on `executor` and blocks the calling thread until it is done. Never call it from
// one of the runtime's own threads.
zk::Result<StartedHost> start(boost::asio::any_io_executor executor,
                              boost::asio::any_io_executor blocking,
                              std::shared_ptr<settings::SettingsStore> settings,
                              HostSeams seams = default_host_seams(),
                              std::shared_ptr<control::Listener> control = nullptr);
// The same for a host that is the only user of the settings in `data_folder`.
zk::Result<StartedHost> start(boost::asio::any_io_executor executor,
                              boost::asio::any_io_executor blocking,
                              std::filesystem::path data_folder,
                              HostSeams seams = default_host_seams(),
                              std::shared_ptr<control::Listener> control = nullptr);

// Announces this computer on the local network until `stop` changes or its sender is gone.
boost::asio::awaitable<void> announce_lan(std::shared_ptr<Host> host, std::string device_name,
                                          StopReceiver stop, std::uint16_t port);

}  // namespace zorvik::host
