#include "zorvik/host/agent/messages.hpp"

#include <fmt/format.h>

#include "zk/net/handshake_peer_name.hpp"

namespace zorvik::host::agent {

namespace {

// A text as a log line quotes it: in double quotes, escaped as every text from outside is.
std::string log_text(std::string_view text) {
  return "\"" + zk::net::log_peer_text(text) + "\"";
}

std::string log_option(const std::optional<std::string>& text) {
  return text ? "Some(" + log_text(*text) + ")" : "None";
}

struct LogForm {
  std::string operator()(const to_device::Challenge& m) const {
    return fmt::format("Challenge {{ nonce: {}, server_signature: {} }}", log_text(m.nonce),
                       log_text(m.server_signature));
  }
  std::string operator()(const to_device::Welcome& m) const {
    return fmt::format("Welcome {{ numeric_id: {}, name: {}, policy: {} }}", log_text(m.numeric_id),
                       log_text(m.name),
                       m.policy ? "Some(" + settings::log_form(*m.policy) + ")" : "None");
  }
  std::string operator()(const to_device::SessionOffer& m) const {
    return fmt::format(
        "SessionOffer {{ session_id: {}, relay_path: {}, relay_url: {}, auth: {}, user: {} }}",
        log_text(m.session_id), log_text(m.relay_path), log_option(m.relay_url), log_form(m.auth),
        log_text(m.user));
  }
  std::string operator()(const to_device::Error& m) const {
    return fmt::format("Error {{ message: {} }}", log_text(m.message));
  }
  std::string operator()(const to_device::Pong&) const { return "Pong"; }
  std::string operator()(const to_device::Policy& m) const {
    return "Policy(" + settings::log_form(m.policy) + ")";
  }
  std::string operator()(const to_device::Power& m) const {
    return fmt::format("Power {{ restart: {}, by: {} }}", m.restart, log_text(m.by));
  }
  std::string operator()(const to_device::Unknown&) const { return "Unknown"; }
};

}  // namespace

zk::Result<ServerToDevice> read_server_message(std::string_view text) {
  return zk::base::from_json<ServerToDevice>(text);
}

std::string device_message_text(const DeviceToServer& message) {
  // Only a path can fail a text, and these messages hold none.
  auto text = zk::base::to_json(message);
  return text ? std::move(*text) : std::string();
}

std::string log_form(AuthKind kind) {
  return kind == AuthKind::Password ? "Password" : "Ticket";
}

std::string log_form(const ServerToDevice& message) {
  return std::visit(LogForm{}, message);
}

}  // namespace zorvik::host::agent
