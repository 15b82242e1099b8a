// The three values the handshake derives with SHA-256: the Noise prologue that binds both hello
// frames, the Noise pre-shared key of a password slot and a slot's confirmation.
#pragma once

#include <cstdint>
#include <span>

#include "zk/net/digest.hpp"

namespace zk::net {

// Both frames exactly as they travelled, the host's first on both sides.
Sha256Digest derive_prologue(std::span<const std::uint8_t> host_hello_frame,
                             std::span<const std::uint8_t> controller_hello_frame);
Sha256Digest derive_psk(std::span<const std::uint8_t> key);
Sha256Digest derive_confirmation(std::span<const std::uint8_t> key);

}  // namespace zk::net
