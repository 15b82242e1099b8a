// The bodies this program sends to its server's web API: compact JSON, every key in declaration
// order, an absent value as null. Written with zk::base::to_json, which cannot fail for them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/describe/class.hpp>
#include <boost/describe/enum.hpp>

#include "zk/base/json.hpp"

namespace zk::client {

// POST "/api/enroll": joins this computer to an organisation with the token of an enrolment link.
struct EnrollRequest {
  static constexpr std::string_view kName = "EnrollRequest";
  std::string token;
  // The Ed25519 verifying key of the stored identity secret, standard padded base64.
  std::string identity_key;
  // The stored Noise static public key (base64).
  std::string noise_key;
  std::string hostname;
  std::string os;
};
BOOST_DESCRIBE_STRUCT(EnrollRequest, (), (token, identity_key, noise_key, hostname, os))

// POST "/api/adhoc/register".
struct AdhocRegisterRequest {
  static constexpr std::string_view kName = "AdhocRegisterRequest";
  std::string identity_key;
  std::string noise_key;
  std::string hostname;
  std::string os;
};
BOOST_DESCRIBE_STRUCT(AdhocRegisterRequest, (), (identity_key, noise_key, hostname, os))

// POST "/api/devices/add-this": adds this computer to the account signed in here.
struct AddThisDeviceRequest {
  static constexpr std::string_view kName = "AddThisDeviceRequest";
  std::string identity_key;
  std::string noise_key;
  std::string hostname;
  std::string os;
  std::optional<std::int64_t> group_id;
};
BOOST_DESCRIBE_STRUCT(AddThisDeviceRequest, (), (identity_key, noise_key, hostname, os, group_id))

// That a request comes from a device enrolled with the server: an Ed25519 signature by the
// device's identity key over a statement naming the device, a purpose and the time.
struct DeviceProof {
  static constexpr std::string_view kName = "DeviceProof";
  std::string device_id;
  // Unix seconds of the signature; 0 for a clock before 1970.
  std::int64_t timestamp = 0;
  // Standard padded base64 of the 64-byte signature.
  std::string signature;
  bool operator==(const DeviceProof&) const = default;
};
BOOST_DESCRIBE_STRUCT(DeviceProof, (), (device_id, timestamp, signature))

// POST "/api/sessions" (account server) or "/api/quick/sessions" (public relay, where `password`
// is always true and `controller_device` always null).
struct SessionRequest {
  static constexpr std::string_view kName = "SessionRequest";
  // The ID of the computer to connect to.
  std::string device;
  // The controller's Noise static public key, base64.
  std::string controller_static;
  // The controller holds a password for the host.
  bool password = false;
  std::optional<DeviceProof> controller_device;
};
BOOST_DESCRIBE_STRUCT(SessionRequest, (), (device, controller_static, password, controller_device))

// What a session-log event is about; written as its lower-case name.
enum class SessionLogKind : std::uint8_t {
  Start,
  End,
  Control,
  File,
  Chat,
  Picture,
  Note,
  Unknown
};
BOOST_DESCRIBE_ENUM(SessionLogKind, Start, End, Control, File, Chat, Picture, Note, Unknown)

struct SessionLogEvent {
  static constexpr std::string_view kName = "SessionLogEvent";
  // Unix seconds when it was recorded.
  std::int64_t t = 0;
  SessionLogKind kind = SessionLogKind::Note;
  // Whom the event is about or who caused it; may be empty.
  std::string who;
  std::string text;
  bool operator==(const SessionLogEvent&) const = default;
};
BOOST_DESCRIBE_STRUCT(SessionLogEvent, (), (t, kind, who, text))

struct SessionLogPicture {
  static constexpr std::string_view kName = "SessionLogPicture";
  // The picture's name as the chat showed it.
  std::string name;
  // The picture's bytes, standard padded base64.
  std::string data;
  bool operator==(const SessionLogPicture&) const = default;
};
BOOST_DESCRIBE_STRUCT(SessionLogPicture, (), (name, data))

// Which side kept a session log: "host" or "controller".
enum class SessionLogSide : std::uint8_t { Host, Controller };
BOOST_DESCRIBE_ENUM(SessionLogSide, Host, Controller)

// POST "/api/session-logs": the log of one ended session.
struct SessionLogUpload {
  static constexpr std::string_view kName = "SessionLogUpload";
  SessionLogSide side = SessionLogSide::Host;
  std::optional<DeviceProof> device_proof;
  // The name of the computer that kept the log.
  std::string computer;
  std::optional<std::string> computer_id;
  // The other side of the session.
  std::string peer;
  std::int64_t started_at = 0;
  std::int64_t ended_at = 0;
  std::vector<SessionLogEvent> events;
  std::vector<SessionLogPicture> images;
  bool operator==(const SessionLogUpload&) const = default;
};
BOOST_DESCRIBE_STRUCT(SessionLogUpload, (),
                      (side, device_proof, computer, computer_id, peer, started_at, ended_at,
                       events, images))

}  // namespace zk::client

template <>
struct zk::base::JsonEnum<zk::client::SessionLogKind> {
  static constexpr std::string_view kName = "SessionLogKind";
  static constexpr JsonRename kRename = JsonRename::snake_case;
  static constexpr std::string_view kTag = "";
};

template <>
struct zk::base::JsonEnum<zk::client::SessionLogSide> {
  static constexpr std::string_view kName = "SessionLogSide";
  static constexpr JsonRename kRename = JsonRename::snake_case;
  static constexpr std::string_view kTag = "";
};
