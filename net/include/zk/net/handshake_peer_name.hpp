// The name a controller goes by, as the host shows it: the peer chose it before proving
// anything, so it is cut to a sane length and freed of control and direction-changing
// characters that could disguise what people at the host read.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zk::net {

inline constexpr std::size_t kMaxPeerNameChars = 64;

// `name` is valid UTF-8 (the codec checks it). Keeps at most kMaxPeerNameChars characters.
std::string sanitize_peer_name(std::string_view name);

}  // namespace zk::net
