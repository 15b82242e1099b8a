#include "zorvik/host/control/server_link_change.hpp"

#include <string>
#include <utility>

#include "zorvik/host/control/policy_gates.hpp"
#include "zorvik/host/host.hpp"

namespace zorvik::host::control {

zk::Status adopt_server_link(Host& host, std::optional<settings::ServerLink> link) {
  auto saved = host.with_config([&](settings::Config& config) -> zk::Status {
    if (!may_leave_server(config))
      return zk::fail(zk::Error::from_text(std::string(kMayNotLeaveText)));
    std::optional<settings::ServerLink> old = std::exchange(config.server, std::move(link));
    auto written = settings::Config::save(host.data_folder(), config);
    if (!written) config.server = std::move(old);
    return written;
  });
  if (saved) host.start_services();
  return saved;
}

}  // namespace zorvik::host::control
