// The host state's session logs: each is a SessionLog, finished as the host's side, signed with
// the device's identity key and sent on the host's runtime when its session ends.
#pragma once

#include <memory>

#include "zk/client/api_client.hpp"
#include "zk/net/ticket.hpp"
#include "zorvik/host/seams.hpp"

namespace zorvik::session_log {

std::shared_ptr<host::SessionLogs> host_session_logs(
    zk::client::ApiOptions options = {}, zk::net::UnixClock clock = zk::net::system_unix_seconds);

}  // namespace zorvik::session_log
