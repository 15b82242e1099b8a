#include "zorvik/host/status.hpp"

namespace zorvik::host {

zk::Result<std::string> HostStatus::serialize(const HostStatus& status) {
  // A picture path without a UTF-8 form is written with U+FFFD rather than blanking the status.
  return zk::base::to_json_lossy_paths(status);
}

zk::Result<HostStatus> HostStatus::deserialize(std::string_view text) {
  return zk::base::from_json<HostStatus>(text);
}

}  // namespace zorvik::host
