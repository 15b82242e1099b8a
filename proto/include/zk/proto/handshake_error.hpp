// The handshake's own failures, a closed set callers tell apart (a host counts a failed password
// attempt only for `WrongPassword`). Other handshake failures are plain errors.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "zk/base/error.hpp"

namespace zk::proto {

struct HandshakeError {
  struct WrongPassword {
    bool operator==(const WrongPassword&) const = default;
  };
  struct Rejected {
    std::string reason;
    bool operator==(const Rejected&) const = default;
  };
  struct HostKeyMismatch {
    bool operator==(const HostKeyMismatch&) const = default;
  };
  struct Version {
    std::uint16_t local = 0;
    std::uint16_t remote = 0;
    bool operator==(const Version&) const = default;
  };

  std::variant<WrongPassword, Rejected, HostKeyMismatch, Version> kind;

  static HandshakeError wrong_password() { return {WrongPassword{}}; }
  static HandshakeError rejected(std::string reason) { return {Rejected{std::move(reason)}}; }
  static HandshakeError host_key_mismatch() { return {HostKeyMismatch{}}; }
  static HandshakeError version(std::uint16_t local, std::uint16_t remote) {
    return {Version{local, remote}};
  }

  template <class K>
  bool is() const {
    return std::holds_alternative<K>(kind);
  }

  // The text people see, e.g. "connection rejected: ticket expired".
  std::string message() const;
  // Names the variant and its fields, e.g. "Version { local: 18, remote: 0 }".
  std::string debug_text() const;
  bool operator==(const HandshakeError&) const = default;
};

// The error value that keeps the kind findable with find_component<HandshakeError>().
Error to_error(HandshakeError error);

// The handshake error inside `error`, if there is one.
const HandshakeError* find_handshake_error(const Error& error);

}  // namespace zk::proto
