#include "zk/net/signature.hpp"

#include <sodium.h>

#include "sodium_init.hpp"
#include "zk/base/base64.hpp"
#include "zk/net/labels.hpp"

namespace zk::net {

VerifyingKey::VerifyingKey(std::span<const std::uint8_t, kEd25519PublicKeyLen> bytes) {
  std::copy(bytes.begin(), bytes.end(), bytes_.begin());
}

Result<VerifyingKey> VerifyingKey::from_bytes(std::span<const std::uint8_t> bytes) {
  detail::ensure_sodium();
  if (bytes.size() != kEd25519PublicKeyLen) {
    return fail(Error::from_text("bad public key length"));
  }
  if (crypto_core_ed25519_is_valid_point(bytes.data()) != 1) {
    return fail(Error::from_text("signature error"));
  }
  return VerifyingKey(bytes.first<kEd25519PublicKeyLen>());
}

bool VerifyingKey::verify(std::span<const std::uint8_t> message,
                          std::span<const std::uint8_t, kEd25519SignatureLen> signature) const {
  detail::ensure_sodium();
  return crypto_sign_verify_detached(signature.data(), message.data(), message.size(),
                                     bytes_.data()) == 0;
}

SigningKey::SigningKey(std::span<const std::uint8_t, kEd25519SeedLen> seed) {
  detail::ensure_sodium();
  std::array<std::uint8_t, kEd25519PublicKeyLen> public_key{};
  crypto_sign_seed_keypair(public_key.data(), expanded_.data(), seed.data());
}

VerifyingKey SigningKey::verifying_key() const {
  auto key = VerifyingKey::from_bytes(std::span(expanded_.data() + 32, 32));
  // The public half of a key made from a seed is always a valid point.
  return std::move(*key);
}

Ed25519Signature SigningKey::sign(std::span<const std::uint8_t> message) const {
  Ed25519Signature signature{};
  crypto_sign_detached(signature.data(), nullptr, message.data(), message.size(), expanded_.data());
  return signature;
}

Result<SigningKey> signing_key_from_base64(std::string_view text) {
  auto bytes = base::decode_base64(text);
  if (!bytes) return fail(std::move(bytes.error()));
  if (bytes->size() != kEd25519SeedLen) {
    wipe(bytes->data(), bytes->size());
    return fail(Error::from_text("bad identity key length"));
  }
  SigningKey key(std::span<const std::uint8_t, kEd25519SeedLen>(bytes->data(), kEd25519SeedLen));
  wipe(bytes->data(), bytes->size());
  return key;
}

Result<VerifyingKey> verifying_key_from_base64(std::string_view text) {
  auto bytes = base::decode_base64(text);
  if (!bytes) return fail(std::move(bytes.error()));
  return VerifyingKey::from_bytes(*bytes);
}

Result<std::string> sign_base64(std::string_view identity_secret,
                                std::span<const std::uint8_t> message) {
  auto key = signing_key_from_base64(identity_secret);
  if (!key) return fail(std::move(key.error()));
  return base::base64_encode(key->sign(message));
}

Status verify_signature_base64(const VerifyingKey& key, std::span<const std::uint8_t> message,
                               std::string_view signature) {
  auto bytes = base::decode_base64(signature);
  if (!bytes) return fail(std::move(bytes.error()));
  if (bytes->size() != kEd25519SignatureLen) {
    return fail(Error::from_text("bad signature length"));
  }
  if (!key.verify(message, std::span<const std::uint8_t, kEd25519SignatureLen>(
                               bytes->data(), kEd25519SignatureLen))) {
    return fail(Error::from_text("signature verification failed"));
  }
  return {};
}

std::vector<std::uint8_t> challenge_message(std::string_view text,
                                            std::span<const std::uint8_t> bytes) {
  std::vector<std::uint8_t> message(kChallengeLabel.size() + text.size() + 1 + bytes.size());
  auto out = std::copy(kChallengeLabel.begin(), kChallengeLabel.end(), message.begin());
  out = std::copy(text.begin(), text.end(), out);
  *out++ = ':';
  std::copy(bytes.begin(), bytes.end(), out);
  return message;
}

}  // namespace zk::net
