// What the host reports to its windows: the support window takes it directly, the session bar
// reads it as compact JSON from the loopback control service.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/describe/class.hpp>

#include "zk/base/error.hpp"
#include "zk/base/json.hpp"

namespace zorvik::host {

struct SessionSummary {
  static constexpr std::string_view kName = "SessionSummary";
  static constexpr zk::base::JsonField json_field(std::string_view key) {
    return key == "clipboard" ? zk::base::JsonField::defaulted : zk::base::JsonField::required;
  }

  // Unique while the host runs; the session bar names the session by it.
  std::uint64_t id = 0;
  std::string peer;
  // "view", "control", "manage", or "files" for a files-only session.
  std::string level;
  // "{door}, runs {program}".
  std::string via;
  bool clipboard = false;

  friend bool operator==(const SessionSummary&, const SessionSummary&) = default;
};
BOOST_DESCRIBE_STRUCT(SessionSummary, (), (id, peer, level, via, clipboard))

// A permission question waiting for the person at this computer; neither flag: control.
struct ControlQuestion {
  static constexpr std::string_view kName = "ControlQuestion";
  static constexpr zk::base::JsonField json_field(std::string_view key) {
    return key == "id" || key == "peer" ? zk::base::JsonField::required
                                        : zk::base::JsonField::defaulted;
  }

  std::uint32_t id = 0;
  std::string peer;
  bool files = false;
  bool clipboard = false;

  friend bool operator==(const ControlQuestion&, const ControlQuestion&) = default;
};
BOOST_DESCRIBE_STRUCT(ControlQuestion, (), (id, peer, files, clipboard))

struct ChatLine {
  static constexpr std::string_view kName = "ChatLine";
  static constexpr zk::base::JsonField json_field(std::string_view key) {
    return key == "seq" || key == "session" || key == "peer" || key == "text"
               ? zk::base::JsonField::required
               : zk::base::JsonField::defaulted;
  }

  // From 1 upwards; the session bar fetches a line's picture by it.
  std::uint64_t seq = 0;
  std::uint64_t session = 0;
  // The author of a line from a connected person, the addressee of a line written here.
  std::string peer;
  std::string text;
  bool mine = false;
  std::optional<std::filesystem::path> picture;
  bool note = false;

  friend bool operator==(const ChatLine&, const ChatLine&) = default;
};
BOOST_DESCRIBE_STRUCT(ChatLine, (), (seq, session, peer, text, mine, picture, note))

struct HostStatus {
  static constexpr std::string_view kName = "HostStatus";
  // The four optional texts and the port have no default: the array form must hold them.
  static constexpr zk::base::JsonField json_field(std::string_view key) {
    if (key == "numeric_id" || key == "server_url" || key == "direct_port" ||
        key == "direct_error") {
      return zk::base::JsonField::optional;
    }
    if (key == "control_questions" || key == "chat" || key == "bar" || key == "clipboard_fixed") {
      return zk::base::JsonField::defaulted;
    }
    return zk::base::JsonField::required;
  }

  std::string device_name;
  // The current one-time password: a secret, kept out of log lines and control replies.
  std::string otp;
  std::optional<std::string> numeric_id;
  std::optional<std::string> server_url;
  // "disabled", "connecting", "online", "offline: {}", or a login-screen wait.
  std::string server_state;
  std::optional<std::uint16_t> direct_port;
  std::optional<std::string> direct_error;
  bool unattended = false;
  std::vector<SessionSummary> sessions;
  std::vector<ControlQuestion> control_questions;
  // At most 50 lines, oldest first.
  std::vector<ChatLine> chat;
  // The session bar asked within the last 3 seconds.
  bool bar = false;
  // The organisation fixes clipboard sharing ("always" or "never").
  bool clipboard_fixed = false;

  friend bool operator==(const HostStatus&, const HostStatus&) = default;

  // Compact JSON; a picture path without a UTF-8 form is written with U+FFFD for its bad bytes,
  // so this never fails.
  static zk::Result<std::string> serialize(const HostStatus& status);
  static zk::Result<HostStatus> deserialize(std::string_view text);
};
BOOST_DESCRIBE_STRUCT(HostStatus, (),
                      (device_name, otp, numeric_id, server_url, server_state, direct_port,
                       direct_error, unattended, sessions, control_questions, chat, bar,
                       clipboard_fixed))

}  // namespace zorvik::host
