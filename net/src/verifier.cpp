#include "zk/net/verifier.hpp"

#include <arpa/inet.h>

#include <array>

#include "zk/net/cert_fingerprint.hpp"
#include "zk/net/cert_pinning.hpp"

namespace zk::net {

namespace {

// Letters, digits, '-' and '_' in dot-separated labels of 1 to 63 bytes, 253 bytes at most; a
// trailing dot is allowed. Underscores appear in real host names, so they pass.
bool is_dns_name(std::string_view name) {
  if (name.ends_with('.')) name.remove_suffix(1);
  if (name.empty() || name.size() > 253) return false;
  std::size_t label = 0;
  for (std::size_t i = 0; i <= name.size(); ++i) {
    if (i == name.size() || name[i] == '.') {
      if (label == 0 || label > 63) return false;
      if (name[i - 1] == '-' || name[i - label] == '-') return false;
      label = 0;
      continue;
    }
    const char c = name[i];
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '_';
    if (!ok) return false;
    ++label;
  }
  return true;
}

}  // namespace

Result<ServerName> ServerName::parse(std::string_view host) {
  std::string_view bare = host;
  if (bare.size() >= 2 && bare.front() == '[' && bare.back() == ']')
    bare = bare.substr(1, bare.size() - 2);
  const std::string text(bare);
  std::array<unsigned char, 16> address{};
  std::array<char, INET6_ADDRSTRLEN> out{};
  if (::inet_pton(AF_INET, text.c_str(), address.data()) == 1) {
    ::inet_ntop(AF_INET, address.data(), out.data(), out.size());
    return ServerName{Kind::Ip, out.data()};
  }
  if (::inet_pton(AF_INET6, text.c_str(), address.data()) == 1) {
    ::inet_ntop(AF_INET6, address.data(), out.data(), out.size());
    return ServerName{Kind::Ip, out.data()};
  }
  if (bare.size() == host.size() && is_dns_name(bare)) return ServerName{Kind::Dns, text};
  return fail(Error::from_text("Invalid DNS name"));
}

std::string ServerName::host_key() const {
  std::string key = text;
  if (kind == Kind::Dns)
    for (char& c : key)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return key;
}

Status Verifier::verify_server_cert(const ServerCertificate& cert) const {
  Status system = system_->verify_server_cert(cert);
  if (system) return system;
  if (cert.server_name == nullptr) return system;
  const std::string host = cert.server_name->host_key();
  std::string fingerprint = cert_fingerprint(cert.end_entity);
  if (pinning::is_trusted(host, fingerprint)) return {};
  pinning::note_pending(host, std::move(fingerprint));
  return system;
}

std::string Verifier::debug_text() const {
  return "Verifier { system: .. }";
}

}  // namespace zk::net
