// The device agent on this computer: logind and the machine's switch file for the login screen,
// the system's own summary and addresses, the hashed machine identifier, and shutdown and
// restart through the system's commands.
#include "zk/media/network_addresses.hpp"
#include "zk/media/system_info.hpp"
#include "zorvik/host/agent/agent.hpp"
#include "zorvik/host/agent/relayed_session.hpp"
#include "zorvik/host/platform/console_user.hpp"
#include "zorvik/host/platform/power_actions.hpp"
#include "zorvik/host/util/machine_id.hpp"

namespace zorvik::host::agent {

namespace asio = boost::asio;

AgentSeams system_agent_seams() {
  AgentSeams seams;
  seams.signed_in = [] { return platform::console_user_signed_in(); };
  seams.login_screen_enabled = [] { return platform::login_screen_enabled(); };
  seams.power = [](bool restart, std::string by) { platform::shutdown_or_restart(restart, by); };
  seams.machine_id = util::cached_machine_id;
  seams.system_summary = zk::media::system_summary;
  seams.network_addresses = zk::media::network_addresses;
  seams.random = zk::net::os_random;
  seams.connection = [](std::shared_ptr<Host> host, settings::ServerLink link, StopReceiver stop,
                        std::shared_ptr<const AgentSeams> self) {
    return run_connection(std::move(host), std::move(link), std::move(stop), std::move(self));
  };
  seams.relayed_session = run_relayed_session;
  return seams;
}

std::optional<RelayedStart> RelayedStart::take(
    const std::shared_ptr<std::atomic<std::size_t>>& count, std::size_t limit) {
  std::size_t taken = count->load();
  do {
    if (taken >= limit) return std::nullopt;
  } while (!count->compare_exchange_weak(taken, taken + 1));
  return RelayedStart(count);
}

RelayedStart& RelayedStart::operator=(RelayedStart&& other) noexcept {
  if (this != &other) {
    RelayedStart old(std::move(*this));
    count_ = std::move(other.count_);
  }
  return *this;
}

RelayedStart::~RelayedStart() {
  if (count_) --*count_;
}

AgentRunner runner(AgentSeams seams) {
  auto shared = std::make_shared<const AgentSeams>(std::move(seams));
  return [shared](settings::ServerLink link, std::shared_ptr<Host> host,
                  StopReceiver stop) -> asio::awaitable<void> {
    return run(std::move(host), std::move(link), std::move(stop), shared);
  };
}

}  // namespace zorvik::host::agent
