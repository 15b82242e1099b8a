// The functions of the Noise suite "25519_ChaChaPoly_BLAKE2s": BLAKE2s-256 with its HMAC and
// HKDF, X25519 and ChaCha20-Poly1305 with Noise's 64-bit nonces.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

#include "zk/base/error.hpp"
#include "zk/net/random.hpp"
#include "zk/net/secret.hpp"

namespace zk::net {

inline constexpr std::size_t kNoiseDhLen = 32;
inline constexpr std::size_t kNoiseHashLen = 32;
inline constexpr std::size_t kNoiseKeyLen = 32;
inline constexpr std::size_t kNoiseTagLen = 16;
// No Noise message, handshake or transport, is longer.
inline constexpr std::size_t kNoiseMaxMessageLen = 65535;

using NoiseHash = std::array<std::uint8_t, kNoiseHashLen>;
using NoisePublicKey = std::array<std::uint8_t, kNoiseDhLen>;

NoiseHash blake2s(std::initializer_list<std::span<const std::uint8_t>> parts);

// HMAC (RFC 2104) over BLAKE2s with its 64-byte block.
NoiseHash hmac_blake2s(std::span<const std::uint8_t> key,
                       std::initializer_list<std::span<const std::uint8_t>> parts);

// Noise's HKDF: two or three outputs chained from one temporary key.
struct NoiseHkdfOutputs {
  Secret<kNoiseHashLen> first;
  Secret<kNoiseHashLen> second;
  Secret<kNoiseHashLen> third;
};
NoiseHkdfOutputs noise_hkdf(std::span<const std::uint8_t> chaining_key,
                            std::span<const std::uint8_t> input_key_material, int outputs);

struct X25519KeyPair {
  Secret<kNoiseDhLen> secret;
  NoisePublicKey public_key{};
};

X25519KeyPair x25519_keypair_from_secret(std::span<const std::uint8_t, kNoiseDhLen> secret);
X25519KeyPair x25519_generate(const RandomFill& random = os_random);

// The shared secret; an all-zero result (a low-order peer key) is refused.
Result<Secret<kNoiseDhLen>> x25519(std::span<const std::uint8_t, kNoiseDhLen> secret,
                                   std::span<const std::uint8_t, kNoiseDhLen> peer_public);

using AeadNonce = std::array<std::uint8_t, 12>;

// Noise's nonce for a message counter: 4 zero bytes, then the counter little-endian.
AeadNonce noise_nonce(std::uint64_t counter);

// ChaCha20-Poly1305 (RFC 8439) in place, for the secure channel's chunks: nothing is allocated
// or zero-filled. `buffer` holds the plaintext and then kNoiseTagLen bytes of room; afterwards it
// holds the ciphertext and the tag.
void chacha20poly1305_seal_in_place(std::span<const std::uint8_t, kNoiseKeyLen> key,
                                    const AeadNonce& nonce, std::span<const std::uint8_t> ad,
                                    std::span<std::uint8_t> buffer);
// `message` holds the ciphertext and the tag; on success its first size - kNoiseTagLen bytes are
// the plaintext. On failure the bytes are left as they came.
Status chacha20poly1305_open_in_place(std::span<const std::uint8_t, kNoiseKeyLen> key,
                                      const AeadNonce& nonce, std::span<const std::uint8_t> ad,
                                      std::span<std::uint8_t> message);

// ChaCha20-Poly1305 (RFC 8439). Appends ciphertext and tag to `out`.
void chacha20poly1305_encrypt(std::span<const std::uint8_t, kNoiseKeyLen> key,
                              const AeadNonce& nonce, std::span<const std::uint8_t> ad,
                              std::span<const std::uint8_t> plaintext,
                              std::vector<std::uint8_t>& out);
// Appends the plaintext to `out`, or fails when the tag does not match (leaving `out` as it was).
Status chacha20poly1305_decrypt(std::span<const std::uint8_t, kNoiseKeyLen> key,
                                const AeadNonce& nonce, std::span<const std::uint8_t> ad,
                                std::span<const std::uint8_t> ciphertext,
                                std::vector<std::uint8_t>& out);

}  // namespace zk::net
