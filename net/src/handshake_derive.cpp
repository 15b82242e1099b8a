#include "zk/net/handshake_derive.hpp"

#include "zk/net/labels.hpp"

namespace zk::net {

namespace {

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

Sha256Digest derive_prologue(std::span<const std::uint8_t> host_hello_frame,
                             std::span<const std::uint8_t> controller_hello_frame) {
  const Sha256Digest host = sha256(host_hello_frame);
  const Sha256Digest controller = sha256(controller_hello_frame);
  return sha256_of_parts({bytes_of(kPrologueLabel), host, controller});
}

Sha256Digest derive_psk(std::span<const std::uint8_t> key) {
  return sha256_of_parts({bytes_of(kPskLabel), key});
}

Sha256Digest derive_confirmation(std::span<const std::uint8_t> key) {
  return sha256_of_parts({bytes_of(kConfirmationLabel), key});
}

}  // namespace zk::net
