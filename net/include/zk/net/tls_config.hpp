// The process's one TLS client configuration: TLS 1.3 and 1.2 only, fixed suites, groups and
// signature schemes in order of preference, and the Verifier for server certificates.
#pragma once

#include <memory>
#include <string>

#include "zk/base/error.hpp"
#include "zk/net/verifier.hpp"

struct ssl_ctx_st;
struct ssl_st;

namespace zk::net {

// Initialises the TLS library for the process; later calls change nothing. The program entry,
// the web API client and every WebSocket connect call it.
void install_tls_provider();

class TlsClientConfig {
 public:
  explicit TlsClientConfig(std::shared_ptr<const SystemVerifier> system);
  TlsClientConfig(const TlsClientConfig&) = delete;
  TlsClientConfig& operator=(const TlsClientConfig&) = delete;
  ~TlsClientConfig();

  // The shared OpenSSL context; each connection makes its own SSL from it.
  ssl_ctx_st* native() const { return ctx_; }
  const Verifier& verifier() const { return verifier_; }

  // Prepares one connection for `name`: server name indication for a DNS name, and the name the
  // Verifier checks the certificate against.
  Status prepare(ssl_st* ssl, const ServerName& name) const;

  // Why the Verifier refused this connection's certificate; empty when it did not.
  static std::string refusal(const ssl_st* ssl);

 private:
  ssl_ctx_st* ctx_ = nullptr;
  Verifier verifier_;
};

// Built on first use with the system's certificate store, then shared read-only.
std::shared_ptr<const TlsClientConfig> client_config();

}  // namespace zk::net
