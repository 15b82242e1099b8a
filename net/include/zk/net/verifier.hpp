// Server certificate checks: the system's verification first, then a fingerprint the user
// trusted for the host the connection was made to.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zk/base/error.hpp"

namespace zk::net {

// The name a TLS connection is made for: a DNS name or an IP address.
struct ServerName {
  enum class Kind : std::uint8_t { Dns, Ip };
  Kind kind = Kind::Dns;
  // A DNS name as given; an IP address in its standard text (IPv6 compressed, lower case).
  std::string text;

  // An IP address (IPv6 with or without brackets) or a DNS name; anything else fails with
  // "Invalid DNS name".
  static Result<ServerName> parse(std::string_view host);

  // The text fingerprints are filed under: a DNS name lower-cased, an address as it stands.
  std::string host_key() const;
};

struct ServerCertificate {
  std::span<const std::uint8_t> end_entity;
  std::span<const std::vector<std::uint8_t>> intermediates;
  const ServerName* server_name = nullptr;
  // A stapled OCSP response; empty when the server sent none.
  std::span<const std::uint8_t> ocsp;
  std::chrono::system_clock::time_point now;
};

// The operating system's certificate verification: chain to the trusted roots, name, dates.
class SystemVerifier {
 public:
  virtual ~SystemVerifier() = default;
  virtual Status verify_server_cert(const ServerCertificate& cert) const = 0;
};

// Debian's certificate store (ca-certificates) through OpenSSL. Refusals are logged as "failed to
// verify TLS certificate: {}". `extra_roots_pem`, when not empty, names a PEM file whose
// certificates are trusted as well (tests make their own authority).
std::shared_ptr<const SystemVerifier> openssl_system_verifier(std::string extra_roots_pem = {});

class Verifier {
 public:
  explicit Verifier(std::shared_ptr<const SystemVerifier> system) : system_(std::move(system)) {}

  // Accepts what the system accepts; otherwise accepts an end-entity certificate whose
  // fingerprint is trusted for the server name's host, and records any other as pending. Only
  // the end-entity bytes decide on the pinned path.
  Status verify_server_cert(const ServerCertificate& cert) const;

  // "Verifier { system: .. }".
  std::string debug_text() const;

 private:
  std::shared_ptr<const SystemVerifier> system_;
};

}  // namespace zk::net
