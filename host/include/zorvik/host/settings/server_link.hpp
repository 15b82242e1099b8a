// The server this computer is enrolled with or registered at, and the policy it last sent.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <boost/describe/class.hpp>

#include "zk/base/json.hpp"
#include "zorvik/host/settings/policy.hpp"

namespace zorvik::settings {

struct ServerLink {
  static constexpr std::string_view kName = "ServerLink";
  // No policy until the server sends one, so even the array form may stop before it.
  static constexpr zk::base::JsonField json_field(std::string_view key) {
    return key == "policy" ? zk::base::JsonField::defaulted : zk::base::JsonField::required;
  }

  std::string url;
  // The server's Ed25519 public key (base64); its identity is checked against it.
  std::string server_key;
  std::string device_id;
  std::string numeric_id;
  // Joined the server's organisation; false for an ad hoc registration.
  bool enrolled = false;
  std::optional<DevicePolicy> policy;

  friend bool operator==(const ServerLink&, const ServerLink&) = default;
};
BOOST_DESCRIBE_STRUCT(ServerLink, (), (url, server_key, device_id, numeric_id, enrolled, policy))

}  // namespace zorvik::settings
