// Where the settings hand trusted server certificates to the TLS layer's pinning. The TLS layer
// installs its registration once at start; until then trusting registers nothing.
#pragma once

#include <functional>
#include <string_view>

namespace zorvik::settings {

using TrustCertificate = std::function<void(std::string_view host, std::string_view sha256)>;

// Replaces the registration; an empty function registers nothing.
void set_trust_certificate(TrustCertificate trust);

// Hands one host and fingerprint to the registration installed now.
void register_trusted_certificate(std::string_view host, std::string_view sha256);

}  // namespace zorvik::settings
