#include "zk/net/digest.hpp"

#include <sodium.h>

#include "sodium_init.hpp"
#include "zk/base/base64.hpp"

namespace zk::net {

Sha256Digest sha256(std::span<const std::uint8_t> bytes) {
  return sha256_of_parts({bytes});
}

Sha256Digest sha256_of_parts(std::initializer_list<std::span<const std::uint8_t>> parts) {
  detail::ensure_sodium();
  crypto_hash_sha256_state state;
  crypto_hash_sha256_init(&state);
  for (auto part : parts)
    crypto_hash_sha256_update(&state, part.data(), part.size());
  Sha256Digest out;
  crypto_hash_sha256_final(&state, out.data());
  sodium_memzero(&state, sizeof state);
  return out;
}

std::string short_fingerprint(std::span<const std::uint8_t> bytes) {
  const Sha256Digest digest = sha256(bytes);
  const std::string hex = base::hex_encode(std::span(digest).first(8));
  std::string out;
  for (std::size_t i = 0; i < hex.size(); i += 4) {
    if (i != 0) out += ' ';
    out.append(hex, i, 4);
  }
  return out;
}

}  // namespace zk::net
