// The two cipher states a finished Noise handshake leaves: one per direction, 64-bit nonces from
// zero, empty associated data, no rekeying.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "zk/base/error.hpp"
#include "zk/net/noise_cipher_state.hpp"

namespace zk::net {

class TransportState {
 public:
  // Largest plaintext that fits one transport message with its tag.
  static constexpr std::size_t kMaxPlaintextLen = kNoiseMaxMessageLen - kNoiseTagLen;

  TransportState(CipherState send, CipherState receive)
      : send_(std::move(send)), receive_(std::move(receive)) {}

  // Appends the message to `out`. A failed call leaves `out` and the nonce as they were.
  Status encrypt(std::span<const std::uint8_t> plaintext, std::vector<std::uint8_t>& out);
  Status decrypt(std::span<const std::uint8_t> message, std::vector<std::uint8_t>& out);

  // In place: `buffer` holds the plaintext and kNoiseTagLen bytes of room after it, and then the
  // message; `message` is decrypted where it lies, its plaintext being the first size -
  // kNoiseTagLen bytes. A failed call leaves the nonce as it was.
  Status encrypt_in_place(std::span<std::uint8_t> buffer);
  Status decrypt_in_place(std::span<std::uint8_t> message);

  Result<std::vector<std::uint8_t>> encrypt(std::span<const std::uint8_t> plaintext);
  Result<std::vector<std::uint8_t>> decrypt(std::span<const std::uint8_t> message);

  std::uint64_t sending_nonce() const { return send_.nonce(); }
  std::uint64_t receiving_nonce() const { return receive_.nonce(); }
  // For tests of the last nonces.
  void set_nonces(std::uint64_t sending, std::uint64_t receiving) {
    send_.set_nonce(sending);
    receive_.set_nonce(receiving);
  }

 private:
  CipherState send_;
  CipherState receive_;
};

}  // namespace zk::net
