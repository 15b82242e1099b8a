// Noise SymmetricState: the chaining key and handshake hash that every token of a handshake
// pattern feeds, and the CipherState they key.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "zk/base/error.hpp"
#include "zk/net/noise_cipher_state.hpp"
#include "zk/net/noise_crypto.hpp"
#include "zk/net/secret.hpp"

namespace zk::net {

class SymmetricState {
 public:
  explicit SymmetricState(std::string_view protocol_name);

  void mix_key(std::span<const std::uint8_t> input_key_material);
  void mix_hash(std::span<const std::uint8_t> data);
  void mix_key_and_hash(std::span<const std::uint8_t> input_key_material);

  bool has_key() const { return cipher_.has_key(); }
  const NoiseHash& handshake_hash() const { return h_; }

  // Append to `out`; the ciphertext is mixed into the hash.
  Status encrypt_and_hash(std::span<const std::uint8_t> plaintext, std::vector<std::uint8_t>& out);
  Status decrypt_and_hash(std::span<const std::uint8_t> ciphertext, std::vector<std::uint8_t>& out);

  // The two transport cipher states: the initiator sends with the first.
  std::pair<CipherState, CipherState> split() const;

 private:
  Secret<kNoiseHashLen> ck_;
  NoiseHash h_{};
  CipherState cipher_;
};

}  // namespace zk::net
