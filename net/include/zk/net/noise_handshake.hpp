// Noise HandshakeState for the two patterns the program speaks:
//   XX:     -> e   <- e, ee, s, es   -> s, se
//   XXpsk3: the same, with the pre-shared key mixed in at the end of the third message.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "zk/base/error.hpp"
#include "zk/net/noise_crypto.hpp"
#include "zk/net/noise_symmetric_state.hpp"
#include "zk/net/noise_transport.hpp"
#include "zk/net/random.hpp"
#include "zk/net/secret.hpp"

namespace zk::net {

inline constexpr std::string_view kNoiseXxName = "Noise_XX_25519_ChaChaPoly_BLAKE2s";
inline constexpr std::string_view kNoiseXxPsk3Name = "Noise_XXpsk3_25519_ChaChaPoly_BLAKE2s";

enum class NoisePattern { kXX, kXXpsk3 };

namespace detail {
enum class NoiseToken : std::uint8_t;
}  // namespace detail
enum class NoiseRole { kInitiator, kResponder };

// The spans need to live only until `create` returns; the state keeps its own copies.
struct NoiseHandshakeConfig {
  NoisePattern pattern = NoisePattern::kXX;
  NoiseRole role = NoiseRole::kInitiator;
  std::span<const std::uint8_t> prologue;
  // This side's X25519 static private key, 32 bytes.
  std::span<const std::uint8_t> static_secret;
  // 32 bytes for XXpsk3; none for XX.
  std::optional<std::span<const std::uint8_t>> psk;
  // Test vectors fix the ephemeral key; otherwise it comes from `random`.
  std::optional<std::span<const std::uint8_t>> ephemeral_secret;
  RandomFill random = os_random;
};

class HandshakeState {
 public:
  static Result<HandshakeState> create(const NoiseHandshakeConfig& config);

  // The next message of this side, carrying `payload`.
  Result<std::vector<std::uint8_t>> write_message(std::span<const std::uint8_t> payload);
  // Takes the peer's next message and gives its payload.
  Result<std::vector<std::uint8_t>> read_message(std::span<const std::uint8_t> message);

  bool is_my_turn() const;
  bool is_finished() const;
  // The peer's static public key once a message has carried it.
  const std::optional<NoisePublicKey>& remote_static() const { return remote_static_; }
  const NoiseHash& handshake_hash() const { return symmetric_.handshake_hash(); }

  // Only after the last message; the handshake state is used up.
  Result<TransportState> into_transport() &&;

 private:
  HandshakeState(const NoiseHandshakeConfig& config, X25519KeyPair static_pair);
  Status check_can_go(bool writing) const;
  Status dh_into_key(std::span<const std::uint8_t, kNoiseDhLen> secret,
                     std::span<const std::uint8_t, kNoiseDhLen> peer);
  // The tokens that read and write alike: the three DH mixes and the pre-shared key.
  Status mix_shared_token(detail::NoiseToken token);

  NoisePattern pattern_;
  NoiseRole role_;
  SymmetricState symmetric_;
  X25519KeyPair static_;
  std::optional<X25519KeyPair> ephemeral_;
  std::optional<Secret<kNoiseKeyLen>> fixed_ephemeral_;
  std::optional<Secret<kNoiseKeyLen>> psk_;
  std::optional<NoisePublicKey> remote_static_;
  std::optional<NoisePublicKey> remote_ephemeral_;
  RandomFill random_;
  int message_index_ = 0;
  bool failed_ = false;
};

}  // namespace zk::net
