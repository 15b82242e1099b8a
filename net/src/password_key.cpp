#include "zk/net/password_key.hpp"

#include <sodium.h>

#include <cerrno>
#include <system_error>

#include "sodium_init.hpp"
#include "zk/base/unicode_space.hpp"

namespace zk::net {
namespace {

constexpr unsigned long long kPasses = 2;
constexpr std::size_t kMemoryBytes = 19456u * 1024u;

}  // namespace

Result<Secret<kPasswordKeyLen>> password_key(std::string_view password,
                                             std::span<const std::uint8_t, kPasswordSaltLen> salt) {
  detail::ensure_sodium();
  const std::string_view trimmed = base::trim_unicode_space(password);
  Secret<kPasswordKeyLen> key;
  // libsodium's Argon2id always runs one lane, as the slot keys require.
  errno = 0;
  if (crypto_pwhash(key.data(), key.size(), trimmed.data(), trimmed.size(), salt.data(), kPasses,
                    kMemoryBytes, crypto_pwhash_ALG_ARGON2ID13) != 0) {
    const int code = errno;
    return fail(Error::format(
        "argon2: {}", code != 0 ? std::generic_category().message(code) : "hashing failed"));
  }
  return key;
}

}  // namespace zk::net
