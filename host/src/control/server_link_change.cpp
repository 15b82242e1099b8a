#include "zorvik/host/control/server_link_change.hpp"

#include <string>

#include "zorvik/host/control/policy_gates.hpp"
#include "zorvik/host/host.hpp"

namespace zorvik::host::control {

zk::Status adopt_server_link(Host& host, std::optional<settings::ServerLink> link) {
  auto saved = host.settings().update(
      [&](settings::Config& config) -> zk::Status {
        if (!may_leave_server(config))
          return zk::fail(zk::Error::from_text(std::string(kMayNotLeaveText)));
        config.server = std::move(link);
        return {};
      },
      settings::SettingsStore::IfUnsaved::undo);
  if (saved) host.start_services();
  return saved;
}

}  // namespace zorvik::host::control
