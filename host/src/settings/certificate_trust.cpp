#include "zorvik/host/settings/certificate_trust.hpp"

#include <mutex>
#include <utility>

namespace zorvik::settings {

namespace {

std::mutex& trust_mutex() {
  static std::mutex mutex;
  return mutex;
}

TrustCertificate& installed() {
  static TrustCertificate trust;
  return trust;
}

}  // namespace

void set_trust_certificate(TrustCertificate trust) {
  std::lock_guard lock(trust_mutex());
  installed() = std::move(trust);
}

void register_trusted_certificate(std::string_view host, std::string_view sha256) {
  TrustCertificate trust;
  {
    std::lock_guard lock(trust_mutex());
    trust = installed();
  }
  // Called without the lock: the pinning takes locks of its own.
  if (trust) trust(host, sha256);
}

}  // namespace zorvik::settings
