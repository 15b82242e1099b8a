#include "zk/net/noise_transport.hpp"

#include <algorithm>

namespace zk::net {

Status TransportState::encrypt(std::span<const std::uint8_t> plaintext,
                               std::vector<std::uint8_t>& out) {
  if (plaintext.size() > kMaxPlaintextLen) {
    return fail(
        Error::format("message of {} bytes is larger than a Noise message", plaintext.size()));
  }
  return send_.encrypt_with_ad({}, plaintext, out);
}

Status TransportState::decrypt(std::span<const std::uint8_t> message,
                               std::vector<std::uint8_t>& out) {
  if (message.size() > kNoiseMaxMessageLen) {
    return fail(
        Error::format("message of {} bytes is larger than a Noise message", message.size()));
  }
  return receive_.decrypt_with_ad({}, message, out);
}

Status TransportState::encrypt_in_place(std::span<std::uint8_t> buffer) {
  if (buffer.size() < kNoiseTagLen || buffer.size() - kNoiseTagLen > kMaxPlaintextLen) {
    return fail(Error::format("message of {} bytes is larger than a Noise message",
                              buffer.size() - std::min(buffer.size(), kNoiseTagLen)));
  }
  return send_.encrypt_in_place(buffer);
}

Status TransportState::decrypt_in_place(std::span<std::uint8_t> message) {
  if (message.size() > kNoiseMaxMessageLen) {
    return fail(
        Error::format("message of {} bytes is larger than a Noise message", message.size()));
  }
  return receive_.decrypt_in_place(message);
}

Result<std::vector<std::uint8_t>> TransportState::encrypt(std::span<const std::uint8_t> plaintext) {
  std::vector<std::uint8_t> out;
  out.reserve(plaintext.size() + kNoiseTagLen);
  if (auto ok = encrypt(plaintext, out); !ok) return fail(std::move(ok.error()));
  return out;
}

Result<std::vector<std::uint8_t>> TransportState::decrypt(std::span<const std::uint8_t> message) {
  std::vector<std::uint8_t> out;
  if (message.size() >= kNoiseTagLen) out.reserve(message.size() - kNoiseTagLen);
  if (auto ok = decrypt(message, out); !ok) return fail(std::move(ok.error()));
  return out;
}

}  // namespace zk::net
