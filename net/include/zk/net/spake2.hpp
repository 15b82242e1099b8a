// SPAKE2 over the Ed25519 group, asymmetric: the controller is side A, the host side B. Each
// side sends one 33-byte message (its side letter and a group element) and both reach the same
// 32-byte key only when their passwords match. Compatible with python3-spake2 0.8's SPAKE2_A and
// SPAKE2_B with identities: the same M and N, password-to-scalar, transcript and key.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "zk/base/error.hpp"
#include "zk/net/random.hpp"
#include "zk/net/secret.hpp"

namespace zk::net {

inline constexpr std::size_t kSpake2MessageLen = 33;
inline constexpr std::size_t kSpake2KeyLen = 32;

enum class Spake2Side : std::uint8_t { kA = 'A', kB = 'B' };

using Spake2Message = std::array<std::uint8_t, kSpake2MessageLen>;

class Spake2 {
 public:
  // `random` gives the 64 bytes the secret scalar is reduced from.
  static Result<Spake2> start(Spake2Side side, std::span<const std::uint8_t> password,
                              std::string_view identity_a, std::string_view identity_b,
                              const RandomFill& random = os_random);

  const Spake2Message& message() const { return message_; }

  // The shared key from the peer's message. Refuses a message of another length, from this
  // side, of an element that is not a point of the prime-order group, or our own reflected.
  // One exchange gives one key: a second call fails.
  Result<Secret<kSpake2KeyLen>> finish(std::span<const std::uint8_t> peer_message);

 private:
  Spake2() = default;

  Spake2Side side_ = Spake2Side::kA;
  Secret<32> scalar_;
  Secret<32> password_scalar_;
  Secret<32> password_hash_;
  std::array<std::uint8_t, 32> identity_a_hash_{};
  std::array<std::uint8_t, 32> identity_b_hash_{};
  Spake2Message message_{};
  bool finished_ = false;
};

}  // namespace zk::net
