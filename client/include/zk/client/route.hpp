// What a controller session connects to and as whom.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "zk/base/error.hpp"
#include "zk/net/device_keys.hpp"
#include "zk/net/secret.hpp"

namespace zk::client {

namespace routes {

// Straight to a host on the local network.
struct Direct {
  // An IP address or host name with its port, used as typed.
  std::string address;
  std::string password;
};

// Through the relay of the account server this user is signed in to.
struct Server {
  std::string server_url;
  // A secret: never logged.
  std::string token;
  std::string username;
  std::string device;
  std::optional<std::string> password;
};

// Through the public relay.
struct PublicRelay {
  std::string relay;
  std::string device;
  std::optional<std::string> password;
};

}  // namespace routes

using Route = std::variant<routes::Direct, routes::Server, routes::PublicRelay>;

// This computer's own enrolment with a server; the connect step signs a device proof with it.
struct Enrolment {
  std::string server_url;
  std::string device_id;
  // Base64 Ed25519 seed: a secret.
  std::string identity_secret;
  std::string numeric_id;
  std::string server_key;
};

struct Identity {
  // How this user is shown to the host.
  std::string name;
  net::SecretKey noise_private;
  std::vector<std::uint8_t> noise_public;
  std::optional<Enrolment> enrolment;
};

struct ConnectRequest {
  Route route;
  Identity identity;
};

inline constexpr std::string_view kDamagedKeysText = "this computer's keys are damaged";

// The identity made from the settings' keys; "this computer's keys are damaged" when the Noise
// pair does not decode to 32-byte keys.
Result<Identity> identity_from_keys(std::string name, const net::DeviceKeys& keys,
                                    std::optional<Enrolment> enrolment = std::nullopt);

// The chat display name when there is one, else "{user} ({device_name})" with the user from
// USERNAME, else USER, else "user".
std::string controller_name(const std::optional<std::string>& chat_name,
                            std::string_view device_name);

// "direct", "through the server" or "through the public relay".
std::string_view route_text(const Route& route);

// What the session's log lines name it by: the address as typed for a direct route, else the
// host ID in its grouped form.
std::string session_label(const Route& route);

// The password the route holds, if any; a direct route always holds one (maybe empty).
std::optional<std::string> route_password(const Route& route);

}  // namespace zk::client
