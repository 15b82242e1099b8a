// Putting a new server link (or none) into the running host's settings: under the settings lock,
// with the organisation's rule against leaving checked there, saved from there, and the network
// services restarted on it once the lock is let go. Every change of the link goes through here,
// so that nothing another writer saved meanwhile is lost.
#pragma once

#include <optional>

#include "zk/base/error.hpp"
#include "zorvik/host/settings/server_link.hpp"

namespace zorvik::host {
class Host;
}

namespace zorvik::host::control {

// On a failure the settings keep their old link and the services run on as they were.
zk::Status adopt_server_link(Host& host, std::optional<settings::ServerLink> link);

}  // namespace zorvik::host::control
