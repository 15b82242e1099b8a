// Fixed keys, a test server that signs tickets, and ready-made host settings for handshake
// tests, the two-process peer program and the benchmarks.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "zk/net/labels.hpp"
#include "zk/net/noise_crypto.hpp"
#include "zk/net/password_key.hpp"
#include "zk/net/secure_accept.hpp"
#include "zk/net/secure_connect.hpp"
#include "zk/net/signature.hpp"
#include "zk/net/ticket.hpp"
#include "zk/proto/codec.hpp"

namespace zk::net::testing {

inline constexpr const char* kDeviceId = "22A44B32X60Z";
inline constexpr const char* kSessionId = "session-7";
inline constexpr const char* kOneTimePassword = "abcdefghj";
inline constexpr const char* kOneTimePasswordShown = "ABC DEF GHJ";
inline constexpr const char* kUnattendedPassword = "correct horse battery";

inline std::array<std::uint8_t, 16> test_salt() {
  std::array<std::uint8_t, 16> salt{};
  for (std::size_t i = 0; i < salt.size(); ++i)
    salt[i] = static_cast<std::uint8_t>(0xA0 + i);
  return salt;
}

inline SecretKey fixed_key(std::uint8_t fill) {
  std::array<std::uint8_t, 32> bytes{};
  bytes.fill(fill);
  bytes[0] = static_cast<std::uint8_t>(bytes[0] & 0xF8);
  return SecretKey(bytes);
}

inline std::vector<std::uint8_t> public_key_of(const SecretKey& secret) {
  const auto pair = x25519_keypair_from_secret(secret.span());
  return {pair.public_key.begin(), pair.public_key.end()};
}

inline SecretKey host_static_key() {
  return fixed_key(0x11);
}
inline SecretKey controller_static_key() {
  return fixed_key(0x22);
}

inline SecretKey slot_key(const char* password) {
  auto key = password_key(password, test_salt());
  return std::move(*key);
}

struct TestServer {
  SigningKey key{std::span<const std::uint8_t, 32>(seed().data(), 32)};

  static const std::array<std::uint8_t, 32>& seed() {
    static const std::array<std::uint8_t, 32> bytes = [] {
      std::array<std::uint8_t, 32> b{};
      for (std::size_t i = 0; i < b.size(); ++i)
        b[i] = static_cast<std::uint8_t>(3 * i + 1);
      return b;
    }();
    return bytes;
  }

  SignedTicket issue(const TicketClaims& claims) const { return issue_body(proto::encode(claims)); }

  SignedTicket issue_body(std::vector<std::uint8_t> body) const {
    std::vector<std::uint8_t> message(kTicketLabel.begin(), kTicketLabel.end());
    message.insert(message.end(), body.begin(), body.end());
    const auto signature = key.sign(message);
    return {std::move(body), {signature.begin(), signature.end()}};
  }

  secure::TicketCheck check(bool with_session = true) const {
    return {kDeviceId, with_session ? std::optional<std::string>(kSessionId) : std::nullopt,
            key.verifying_key(), system_unix_seconds};
  }
};

inline TicketClaims good_claims() {
  return {.session_id = kSessionId,
          .device_id = kDeviceId,
          .ticket_subject = "helper@example.org",
          .level = proto::AccessLevel::Manage,
          .controller_key = public_key_of(controller_static_key()),
          .expires_at = system_unix_seconds() + 3600};
}

// A host taking the one-time password (slot 0) and the unattended password (slot 1).
inline secure::HostHandshakeConfig password_host() {
  secure::HostHandshakeConfig config;
  config.device_name = "front-desk";
  config.os = "Debian GNU/Linux 12";
  config.slot_keys.push_back(slot_key(kOneTimePassword));
  config.slot_keys.push_back(slot_key(kUnattendedPassword));
  config.static_key = host_static_key();
  config.salt = test_salt();
  return config;
}

inline secure::HostHandshakeConfig ticket_host(const TestServer& server, bool with_session = true) {
  secure::HostHandshakeConfig config;
  config.device_name = "front-desk";
  config.os = "Debian GNU/Linux 12";
  config.static_key = host_static_key();
  config.ticket_check = server.check(with_session);
  config.salt = test_salt();
  return config;
}

}  // namespace zk::net::testing
