// Ed25519 identity keys and signatures (RFC 8032), written as base64 texts where they travel.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zk/base/error.hpp"
#include "zk/net/secret.hpp"

namespace zk::net {

inline constexpr std::size_t kEd25519SeedLen = 32;
inline constexpr std::size_t kEd25519PublicKeyLen = 32;
inline constexpr std::size_t kEd25519SignatureLen = 64;

using Ed25519Signature = std::array<std::uint8_t, kEd25519SignatureLen>;

class VerifyingKey {
 public:
  // Refuses bytes that are no point of the prime-order group ("signature error").
  static Result<VerifyingKey> from_bytes(std::span<const std::uint8_t> bytes);

  const std::array<std::uint8_t, kEd25519PublicKeyLen>& bytes() const { return bytes_; }
  // Deterministic RFC 8032 verification; a non-canonical S is refused.
  bool verify(std::span<const std::uint8_t> message,
              std::span<const std::uint8_t, kEd25519SignatureLen> signature) const;

 private:
  explicit VerifyingKey(std::span<const std::uint8_t, kEd25519PublicKeyLen> bytes);
  std::array<std::uint8_t, kEd25519PublicKeyLen> bytes_{};
};

class SigningKey {
 public:
  explicit SigningKey(std::span<const std::uint8_t, kEd25519SeedLen> seed);

  VerifyingKey verifying_key() const;
  Ed25519Signature sign(std::span<const std::uint8_t> message) const;

 private:
  // libsodium's expanded form: the seed followed by the public key.
  Secret<64> expanded_;
};

// The identity secret's 32-byte seed; errors: those of decode_base64, "bad identity key length".
Result<SigningKey> signing_key_from_base64(std::string_view text);

// Errors: those of decode_base64, "bad public key length", "signature error".
Result<VerifyingKey> verifying_key_from_base64(std::string_view text);

// Padded standard base64 of the signature of `message` by the identity secret.
Result<std::string> sign_base64(std::string_view identity_secret,
                                std::span<const std::uint8_t> message);

// Errors: those of decode_base64, "bad signature length", "signature verification failed".
Status verify_signature_base64(const VerifyingKey& key, std::span<const std::uint8_t> message,
                               std::string_view signature);

// What a server signs to prove itself: the challenge label, the text, ":", then the bytes.
std::vector<std::uint8_t> challenge_message(std::string_view text,
                                            std::span<const std::uint8_t> bytes);

}  // namespace zk::net
