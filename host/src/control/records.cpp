#include "zorvik/host/control/records.hpp"

namespace zorvik::host::control {

std::string HostSettings::serialize(const HostSettings& value) {
  return zk::base::to_json_lossy_paths(value);
}

zk::Result<HostSettings> HostSettings::deserialize(std::string_view text) {
  return zk::base::from_json<HostSettings>(text);
}

std::string Reply::serialize(const Reply& value) {
  return zk::base::to_json_lossy_paths(value);
}

zk::Result<Reply> Reply::deserialize(std::string_view text) {
  return zk::base::from_json<Reply>(text);
}

std::string BarChat::serialize(const BarChat& value) {
  return zk::base::to_json_lossy_paths(value);
}

zk::Result<BarChat> BarChat::deserialize(std::string_view text) {
  return zk::base::from_json<BarChat>(text);
}

std::string BarPicture::serialize(const std::optional<BarPicture>& value) {
  return zk::base::to_json_lossy_paths(value);
}

zk::Result<BarPicture> BarPicture::deserialize(std::string_view text) {
  return zk::base::from_json<BarPicture>(text);
}

zk::Result<std::optional<BarPicture>> BarPicture::deserialize_answer(std::string_view text) {
  return zk::base::from_json<std::optional<BarPicture>>(text);
}

zk::Result<AddToAccount> AddToAccount::deserialize(std::string_view text) {
  return zk::base::from_json<AddToAccount>(text);
}

}  // namespace zorvik::host::control
