#include <cmath>
#include <optional>

#include "zorvik/host/settings/config.hpp"
#include "zorvik/host/settings/host_name.hpp"

namespace zorvik::settings {

void Config::json_fill_absent(Config& config, std::string_view key) {
  if (key == "device_name") config.device_name = default_device_name();
}

zk::Result<std::string> Config::serialize(const Config& config) {
  // Null would be refused when the file is read again.
  if (!std::isfinite(config.chat_text_size)) {
    Config copy = config;
    copy.chat_text_size = kDefaultChatTextSize;
    return zk::base::to_json(copy, zk::base::JsonStyle::pretty);
  }
  return zk::base::to_json(config, zk::base::JsonStyle::pretty);
}

zk::Result<Config> Config::deserialize(std::string_view text) {
  return zk::base::from_json<Config>(text);
}

}  // namespace zorvik::settings
