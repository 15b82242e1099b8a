// The fingerprint people compare to recognise a server certificate.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace zk::net {

// SHA-256 of the certificate's DER bytes as 32 upper-case hexadecimal pairs joined by ':'
// (95 characters), the form `openssl x509 -fingerprint -sha256` prints.
std::string cert_fingerprint(std::span<const std::uint8_t> der);

}  // namespace zk::net
