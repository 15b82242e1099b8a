// The bodies the server's web API answers with. A 2xx body is read whole with
// zk::base::from_json<T>: one value (object or array form), only white space after it, errors
// with their line and column.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <boost/describe/class.hpp>

#include "zk/base/json.hpp"
#include "zk/net/ticket.hpp"

namespace zk::client {

// GET "/api/info".
struct ServerInfo {
  static constexpr std::string_view kName = "ServerInfo";
  static constexpr zk::base::JsonField json_field(std::string_view key) {
    return key == "name" || key == "version" || key == "server_key" || key == "adhoc_enabled"
               ? zk::base::JsonField::required
               : zk::base::JsonField::defaulted;
  }
  std::string name;
  std::string version;
  // The server's Ed25519 identity key, base64; pinned when this computer joins.
  std::string server_key;
  bool adhoc_enabled = false;
  bool needs_setup = false;
  bool signup_open = false;
  bool password_signup = true;
  std::vector<std::string> oauth;
  std::optional<std::string> signup_notice;
  std::vector<std::string> features;
  std::vector<std::string> dashboard_scripts;
  bool operator==(const ServerInfo&) const = default;
};
BOOST_DESCRIBE_STRUCT(ServerInfo, (),
                      (name, version, server_key, adhoc_enabled, needs_setup, signup_open,
                       password_signup, oauth, signup_notice, features, dashboard_scripts))

// The answer to "/api/enroll", "/api/adhoc/register" and "/api/devices/add-this".
struct EnrollResponse {
  static constexpr std::string_view kName = "EnrollResponse";
  std::string device_id;
  // The ID people type to reach this computer.
  std::string numeric_id;
  std::string server_key;
  bool operator==(const EnrollResponse&) const = default;
};
BOOST_DESCRIBE_STRUCT(EnrollResponse, (), (device_id, numeric_id, server_key))

// The answer to "/api/sessions" and "/api/quick/sessions". The ticket's two byte strings are
// arrays of numbers 0 to 255 and go to the handshake unchanged.
struct SessionCreateResponse {
  static constexpr std::string_view kName = "SessionCreateResponse";
  // A missing relay URL may be left out of the array form too; a missing ticket only of the
  // object form.
  static constexpr zk::base::JsonField json_field(std::string_view key) {
    if (key == "relay_url") return zk::base::JsonField::defaulted;
    if (key == "ticket") return zk::base::JsonField::optional;
    return zk::base::JsonField::required;
  }
  std::string session_id;
  std::string relay_path;
  // "ws://" or "wss://"; none: the server's own address with `relay_path`.
  std::optional<std::string> relay_url;
  std::optional<zk::net::SignedTicket> ticket;
  // The host's Noise static public key (base64) that the handshake must meet.
  std::string device_noise_key;
  std::string device_name;
  std::string numeric_id;
  bool operator==(const SessionCreateResponse&) const = default;
};
BOOST_DESCRIBE_STRUCT(SessionCreateResponse, (),
                      (session_id, relay_path, relay_url, ticket, device_noise_key, device_name,
                       numeric_id))

// One announcement of "/api/promo".
struct Promo {
  static constexpr std::string_view kName = "Promo";
  static constexpr zk::base::JsonField json_field(std::string_view key) {
    return key == "title" ? zk::base::JsonField::required : zk::base::JsonField::defaulted;
  }
  std::string title;
  std::string text;
  // Behind "Learn more", offered only when present.
  std::optional<std::string> url;
  // Absolute ("http://", "https://") or relative to the server's address.
  std::optional<std::string> image;
  bool operator==(const Promo&) const = default;
};
BOOST_DESCRIBE_STRUCT(Promo, (), (title, text, url, image))

// GET "/api/promo".
struct PromoResponse {
  static constexpr std::string_view kName = "PromoResponse";
  static constexpr zk::base::JsonField json_field(std::string_view) {
    return zk::base::JsonField::defaulted;
  }
  std::vector<Promo> items;
  bool operator==(const PromoResponse&) const = default;
};
BOOST_DESCRIBE_STRUCT(PromoResponse, (), (items))

// The failure message of a body answered with a status outside 200 to 299: the text under
// "error" when the body is a JSON object holding one; none otherwise (the caller then uses the
// status line).
std::optional<std::string> api_error_message(std::span<const std::uint8_t> body);

// Whether the server says it stored an uploaded session log: only an object whose "kept" is the
// boolean true counts. Never fails: any other body means not stored.
bool session_log_kept(std::span<const std::uint8_t> body);

}  // namespace zk::client
