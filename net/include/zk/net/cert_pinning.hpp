// Certificates trusted by fingerprint, per host, for servers no public authority signed; and the
// fingerprint of each host's last refused certificate, so that the user can be asked to trust it.
//
// Both records are process-wide. No operation holds both locks at once.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zk::net {

// The pending fingerprint of `host` (a host key, compared without regard to ASCII case).
std::optional<std::string> pending_certificate(std::string_view host);

// Trusts `fingerprint` (stored upper-cased) for `host` on every port, replacing an earlier one,
// and forgets the host's pending fingerprint.
void trust_certificate(std::string_view host, std::string_view fingerprint);

// The host of a server URL as fingerprints are filed under it: without scheme, path, port and
// IPv6 brackets, ASCII lower-cased. User information before '@' is kept.
std::string url_host(std::string_view url);

namespace pinning {

// True when `fingerprint` equals the one trusted for `host_key`, byte for byte.
bool is_trusted(const std::string& host_key, const std::string& fingerprint);

// Records `fingerprint` as the host's pending one, replacing an earlier one.
void note_pending(const std::string& host_key, std::string fingerprint);

}  // namespace pinning

}  // namespace zk::net
