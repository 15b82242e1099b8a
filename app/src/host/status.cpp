#include "zorvik/host/status.hpp"

namespace zorvik::host {

zk::Result<std::string> HostStatus::serialize(const HostStatus& status) {
  return zk::base::to_json(status, zk::base::JsonStyle::compact);
}

zk::Result<HostStatus> HostStatus::deserialize(std::string_view text) {
  return zk::base::from_json<HostStatus>(text);
}

}  // namespace zorvik::host
