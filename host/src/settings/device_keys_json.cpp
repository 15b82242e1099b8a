#include <string>
#include <string_view>
#include <utility>

#include <boost/describe/class.hpp>

#include "zorvik/host/settings/device_keys.hpp"

namespace zorvik::settings {

namespace {

struct KeysRecord {
  static constexpr std::string_view kName = "DeviceKeys";
  std::string identity_secret;
  std::string noise_secret;
  std::string noise_public;
};
BOOST_DESCRIBE_STRUCT(KeysRecord, (), (identity_secret, noise_secret, noise_public))

}  // namespace

bool DeviceKeys::read_json(zk::base::JsonReader& r, DeviceKeys& out) {
  KeysRecord record;
  if (!zk::base::json_read(r, record)) return false;
  out.identity_secret = std::move(record.identity_secret);
  out.noise_secret = std::move(record.noise_secret);
  out.noise_public = std::move(record.noise_public);
  return true;
}

void DeviceKeys::write_json(zk::base::JsonWriter& w, const DeviceKeys& value) {
  zk::base::json_write(w,
                       KeysRecord{value.identity_secret, value.noise_secret, value.noise_public});
}

}  // namespace zorvik::settings
