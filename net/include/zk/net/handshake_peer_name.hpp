// The texts a peer sends about itself before proving anything (the controller's name, the host's
// device name and OS text, either side's version text), as this side shows and logs them: cut to
// a sane length and freed of control and direction-changing characters that could disguise what
// people read.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "zk/proto/version.hpp"

namespace zk::net {

inline constexpr std::size_t kMaxPeerNameChars = 64;
inline constexpr std::size_t kMaxPeerOsChars = 128;
inline constexpr std::size_t kMaxPeerVersionChars = 64;
// A text from outside in a log line.
inline constexpr std::size_t kMaxLoggedPeerChars = 200;

// `text` is valid UTF-8 (the codec checks it). Keeps at most `max_chars` characters.
std::string sanitize_peer_text(std::string_view text, std::size_t max_chars);

// A text from outside (a peer's or a server's) as every log line writes it: one line whatever it
// holds. Cut after `max_chars` characters, marked by "…"; backslash and double quote escaped
// with a backslash, line breaks and tabs as "\n", "\r", "\t", other control and hidden
// characters as "\u{202e}", bytes that are no UTF-8 as "\xff".
std::string log_peer_text(std::string_view text, std::size_t max_chars = kMaxLoggedPeerChars);

// A text from outside as a window shows it in one label: cut after `max_chars` characters, marked
// by "…"; line breaks and tabs as "\n", "\r", "\t", other control and hidden characters as
// "\u{202e}", bytes that are no UTF-8 as "\xff".
std::string shown_peer_text(std::string_view text, std::size_t max_chars);

// The controller's name and the host's device name.
inline std::string sanitize_peer_name(std::string_view name) {
  return sanitize_peer_text(name, kMaxPeerNameChars);
}

// The peer's version text, when it sent one.
inline void sanitize_peer_version(proto::PeerVersion& peer) {
  if (peer.version) *peer.version = sanitize_peer_text(*peer.version, kMaxPeerVersionChars);
}

}  // namespace zk::net
