// The password hash both ends use for password slots: Argon2id v0x13, 19,456 KiB, 2 passes,
// 1 lane, over the settings' 16-byte salt, giving 32 bytes.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "zk/base/error.hpp"
#include "zk/net/secret.hpp"

namespace zk::net {

inline constexpr std::size_t kPasswordSaltLen = 16;
inline constexpr std::size_t kPasswordKeyLen = 32;

// The password is hashed without white space at either end. Fails with "argon2: {}".
Result<Secret<kPasswordKeyLen>> password_key(std::string_view password,
                                             std::span<const std::uint8_t, kPasswordSaltLen> salt);

}  // namespace zk::net
