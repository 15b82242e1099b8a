// Arbitrary bytes as the peer's Noise messages, for both roles and both patterns: a message is
// refused or read, and a handshake that reads one goes on without fault. The first byte picks
// the pattern and the role; the rest is the message.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "zk/net/noise_handshake.hpp"

namespace {

const std::vector<std::uint8_t> kInitStatic(32, 0x11), kRespStatic(32, 0x22);
const std::vector<std::uint8_t> kInitEphemeral(32, 0x33), kRespEphemeral(32, 0x44);
const std::vector<std::uint8_t> kPsk(32, 0x55), kPrologue = {'z', 'k'};

zk::net::HandshakeState make(zk::net::NoisePattern pattern, zk::net::NoiseRole role) {
  zk::net::NoiseHandshakeConfig config;
  config.pattern = pattern;
  config.role = role;
  config.prologue = kPrologue;
  const bool initiator = role == zk::net::NoiseRole::kInitiator;
  config.static_secret = initiator ? kInitStatic : kRespStatic;
  config.ephemeral_secret =
      std::span<const std::uint8_t>(initiator ? kInitEphemeral : kRespEphemeral);
  if (pattern == zk::net::NoisePattern::kXXpsk3) config.psk = std::span<const std::uint8_t>(kPsk);
  auto state = zk::net::HandshakeState::create(config);
  if (!state) std::abort();
  return std::move(*state);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using zk::net::NoisePattern;
  using zk::net::NoiseRole;
  if (size == 0) return 0;
  const auto pattern = (data[0] & 1) != 0 ? NoisePattern::kXXpsk3 : NoisePattern::kXX;
  const auto message = std::span(data + 1, size - 1);
  auto responder = make(pattern, NoiseRole::kResponder);
  auto initiator = make(pattern, NoiseRole::kInitiator);
  if ((data[0] & 2) == 0) {
    // As message 1 to a responder, which then answers.
    if (responder.read_message(message)) {
      if (!responder.write_message({})) return 0;  // a low-order key is refused here
    }
  } else {
    // As message 2 to an initiator that sent a genuine message 1.
    auto first = initiator.write_message({});
    if (!first || !responder.read_message(*first)) std::abort();
    if (initiator.read_message(message)) {
      if (!initiator.remote_static()) std::abort();
      if (!initiator.write_message({})) std::abort();
      if (!std::move(initiator).into_transport()) std::abort();
    }
  }
  return 0;
}
