// The fixed texts that bind a handshake or a signature to this program. Every copy of the
// program and the server must hold the same values; their lengths are part of the protocol.
#pragma once

#include <string_view>

namespace zk::net {

// First bytes of the Noise prologue hash.
inline constexpr std::string_view kPrologueLabel = "zorvik-prologue-v1";
// First bytes of the hash that turns a SPAKE2 key into the Noise pre-shared key.
inline constexpr std::string_view kPskLabel = "zorvik-psk";
// First bytes of the hash that turns a SPAKE2 key into a password-slot confirmation.
inline constexpr std::string_view kConfirmationLabel = "zorvik-confirm";
// SPAKE2 identities: the controller is side A, the host side B.
inline constexpr std::string_view kSpake2IdentityA = "zorvik-controller";
inline constexpr std::string_view kSpake2IdentityB = "zorvik-host";
// Signed before a ticket body and before a server challenge; the server signs the same.
inline constexpr std::string_view kTicketLabel = "zorvik-ticket-v1:";
inline constexpr std::string_view kChallengeLabel = "zorvik-challenge-v1:";
// First part of the statement an enrolled computer signs to prove itself to its server: a
// controller's session request and an uploaded session log.
inline constexpr std::string_view kDeviceProofLabel = "zorvik-device-proof:";

}  // namespace zk::net
