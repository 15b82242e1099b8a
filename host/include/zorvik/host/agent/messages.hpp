// The messages of the device agent's WebSocket "/ws/device": one JSON object per text message,
// tagged by "t". The server's tag may stand anywhere in its object (the whole object is read
// before any field), an unknown tag reads as Unknown, and a message may also come as an array
// whose first element is the tag. Errors about the message as a whole carry their position;
// errors about its fields do not.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <boost/describe/class.hpp>
#include <boost/describe/enum.hpp>

#include "zk/base/error.hpp"
#include "zk/base/json.hpp"
#include "zk/proto/host_records.hpp"
#include "zk/proto/host_records_json.hpp"
#include "zorvik/host/settings/policy.hpp"

namespace zorvik::host::agent {

// How the controller of an offered session proves itself: "ticket" or "password".
enum class AuthKind : std::uint8_t { Ticket, Password };
BOOST_DESCRIBE_ENUM(AuthKind, Ticket, Password)

namespace to_device {

struct Challenge {
  static constexpr std::string_view kName = "Challenge";
  // The server's random challenge (base64); the agent signs its bytes in `auth`.
  std::string nonce;
  // The server's signature over the statement built from the agent's `hello` nonce.
  std::string server_signature;
  bool operator==(const Challenge&) const = default;
};
BOOST_DESCRIBE_STRUCT(Challenge, (), (nonce, server_signature))

struct Welcome {
  static constexpr std::string_view kName = "Welcome";
  static constexpr zk::base::JsonField json_field(std::string_view key) {
    return key == "policy" ? zk::base::JsonField::defaulted : zk::base::JsonField::required;
  }
  // This computer's numeric ID at the server, as sent.
  std::string numeric_id;
  std::string name;
  // None: the computer has no policy.
  std::optional<settings::DevicePolicy> policy;
  bool operator==(const Welcome&) const = default;
};
BOOST_DESCRIBE_STRUCT(Welcome, (), (numeric_id, name, policy))

struct SessionOffer {
  static constexpr std::string_view kName = "SessionOffer";
  static constexpr zk::base::JsonField json_field(std::string_view key) {
    return key == "relay_url" ? zk::base::JsonField::defaulted : zk::base::JsonField::required;
  }
  std::string session_id;
  std::string relay_path;
  std::optional<std::string> relay_url;
  AuthKind auth = AuthKind::Ticket;
  // Who asks for the session, as the server names them.
  std::string user;
  bool operator==(const SessionOffer&) const = default;
};
BOOST_DESCRIBE_STRUCT(SessionOffer, (), (session_id, relay_path, relay_url, auth, user))

struct Error {
  static constexpr std::string_view kName = "Error";
  std::string message;
  bool operator==(const Error&) const = default;
};
BOOST_DESCRIBE_STRUCT(Error, (), (message))

struct Pong {
  static constexpr std::string_view kName = "Pong";
  bool operator==(const Pong&) const = default;
};
BOOST_DESCRIBE_STRUCT(Pong, (), ())

// The policy's keys stand beside "t": {"t":"policy","allow_leave":true}.
struct Policy {
  static constexpr std::string_view kName = "Policy";
  static constexpr bool kNewtype = true;
  settings::DevicePolicy policy;
  bool operator==(const Policy&) const = default;
};
BOOST_DESCRIBE_STRUCT(Policy, (), (policy))

struct Power {
  static constexpr std::string_view kName = "Power";
  // True: restart; false: shut down.
  bool restart = false;
  std::string by;
  bool operator==(const Power&) const = default;
};
BOOST_DESCRIBE_STRUCT(Power, (), (restart, by))

// Any other tag, the empty one and the device's own tags included.
struct Unknown {
  static constexpr std::string_view kName = "Unknown";
  static constexpr bool kJsonOther = true;
  bool operator==(const Unknown&) const = default;
};
BOOST_DESCRIBE_STRUCT(Unknown, (), ())

}  // namespace to_device

using ServerToDevice = std::variant<to_device::Challenge, to_device::Welcome,
                                    to_device::SessionOffer, to_device::Error, to_device::Pong,
                                    to_device::Policy, to_device::Power, to_device::Unknown>;

namespace to_server {

struct Hello {
  static constexpr std::string_view kName = "Hello";
  std::string device_id;
  // 32 random bytes for this connection, base64.
  std::string nonce;
  std::string version;
};
BOOST_DESCRIBE_STRUCT(Hello, (), (device_id, nonce, version))

struct Auth {
  static constexpr std::string_view kName = "Auth";
  std::string signature;
};
BOOST_DESCRIBE_STRUCT(Auth, (), (signature))

struct Info {
  static constexpr std::string_view kName = "Info";
  zk::proto::SystemSummary system;
  // The direct-connection port when this computer offers one.
  std::optional<std::uint16_t> p2p_port;
  zk::proto::DeviceKind kind = zk::proto::DeviceKind::Desktop;
  // The machine identifier, when it can be read.
  std::optional<std::string> machine;
  std::vector<std::string> addresses;
};
BOOST_DESCRIBE_STRUCT(Info, (), (system, p2p_port, kind, machine, addresses))

struct SessionReject {
  static constexpr std::string_view kName = "SessionReject";
  std::string session_id;
  std::string reason;
};
BOOST_DESCRIBE_STRUCT(SessionReject, (), (session_id, reason))

struct Ping {
  static constexpr std::string_view kName = "Ping";
};
BOOST_DESCRIBE_STRUCT(Ping, (), ())

// Never sent; the written form of a value the agent does not know.
struct Unknown {
  static constexpr std::string_view kName = "Unknown";
};
BOOST_DESCRIBE_STRUCT(Unknown, (), ())

}  // namespace to_server

using DeviceToServer = std::variant<to_server::Hello, to_server::Auth, to_server::Info,
                                    to_server::SessionReject, to_server::Ping, to_server::Unknown>;

// One text message from the server: one JSON value, then only white space.
zk::Result<ServerToDevice> read_server_message(std::string_view text);

// The compact JSON text of a message to the server, "t" first. Cannot fail.
std::string device_message_text(const DeviceToServer& message);

// The log form: `Welcome { numeric_id: "12", name: "n", policy: None }`, texts quoted with their
// escapes, the policy in its own log form.
std::string log_form(AuthKind kind);
std::string log_form(const ServerToDevice& message);

}  // namespace zorvik::host::agent

template <>
struct zk::base::JsonEnum<zorvik::host::agent::AuthKind> {
  static constexpr std::string_view kName = "AuthKind";
  static constexpr JsonRename kRename = JsonRename::snake_case;
  static constexpr std::string_view kTag = "";
};

template <>
struct zk::base::JsonEnum<zorvik::host::agent::ServerToDevice> {
  static constexpr std::string_view kName = "ServerToDevice";
  static constexpr JsonRename kRename = JsonRename::snake_case;
  static constexpr std::string_view kTag = "t";
};

template <>
struct zk::base::JsonEnum<zorvik::host::agent::DeviceToServer> {
  static constexpr std::string_view kName = "DeviceToServer";
  static constexpr JsonRename kRename = JsonRename::snake_case;
  static constexpr std::string_view kTag = "t";
};

// "unexpected message {}" takes the log form.
template <>
struct fmt::formatter<zorvik::host::agent::ServerToDevice> : fmt::formatter<std::string_view> {
  template <class Ctx>
  auto format(const zorvik::host::agent::ServerToDevice& message, Ctx& ctx) const {
    return fmt::formatter<std::string_view>::format(zorvik::host::agent::log_form(message), ctx);
  }
};
