#include "zk/net/cert_fingerprint.hpp"

#include "zk/net/digest.hpp"

namespace zk::net {

std::string cert_fingerprint(std::span<const std::uint8_t> der) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  const Sha256Digest digest = sha256(der);
  std::string text;
  text.reserve(digest.size() * 3 - 1);
  for (std::size_t i = 0; i < digest.size(); ++i) {
    if (i > 0) text += ':';
    text += kDigits[digest[i] >> 4];
    text += kDigits[digest[i] & 0x0F];
  }
  return text;
}

}  // namespace zk::net
