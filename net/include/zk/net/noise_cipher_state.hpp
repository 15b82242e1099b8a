// Noise CipherState: one key and its message counter. A nonce is used once: the counter moves
// on after every encryption and every successful decryption, and its last value is never used.
#pragma once

#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "zk/base/error.hpp"
#include "zk/net/noise_crypto.hpp"
#include "zk/net/secret.hpp"

namespace zk::net {

class CipherState {
 public:
  // 2^64 - 1 is reserved by Noise; reaching it ends the state's use.
  static constexpr std::uint64_t kMaxNonce = std::numeric_limits<std::uint64_t>::max();

  CipherState() = default;

  void initialize_key(std::span<const std::uint8_t, kNoiseKeyLen> key);
  bool has_key() const { return has_key_; }
  std::uint64_t nonce() const { return nonce_; }
  // For tests that start a transport state near the end of its nonces.
  void set_nonce(std::uint64_t nonce) { nonce_ = nonce; }

  // Without a key the plaintext passes unchanged (handshake messages before the first DH).
  // Both append to `out`.
  Status encrypt_with_ad(std::span<const std::uint8_t> ad, std::span<const std::uint8_t> plaintext,
                         std::vector<std::uint8_t>& out);
  Status decrypt_with_ad(std::span<const std::uint8_t> ad, std::span<const std::uint8_t> ciphertext,
                         std::vector<std::uint8_t>& out);

  // In place, with a key only: `buffer` holds the plaintext and kNoiseTagLen bytes of room after
  // it, then the ciphertext and tag; decryption leaves the plaintext at the start of `message`.
  Status encrypt_in_place(std::span<std::uint8_t> buffer);
  Status decrypt_in_place(std::span<std::uint8_t> message);

 private:
  Status check_can_use() const;

  Secret<kNoiseKeyLen> key_;
  std::uint64_t nonce_ = 0;
  bool has_key_ = false;
};

}  // namespace zk::net
