#include "zk/net/noise_transport.hpp"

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
