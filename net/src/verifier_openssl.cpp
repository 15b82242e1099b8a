// The system verification on Linux: OpenSSL's chain building against Debian's certificate store,
// with the host name or IP address check and the server purpose.
#include <openssl/err.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <chrono>
#include <memory>

#include "zk/base/log.hpp"
#include "zk/base/panic.hpp"
#include "zk/net/verifier.hpp"

namespace zk::net {

namespace {

struct StoreFree {
  void operator()(X509_STORE* s) const { X509_STORE_free(s); }
};
struct StoreCtxFree {
  void operator()(X509_STORE_CTX* c) const { X509_STORE_CTX_free(c); }
};
struct X509Free {
  void operator()(X509* x) const { X509_free(x); }
};
struct X509StackFree {
  void operator()(STACK_OF(X509) * s) const { sk_X509_pop_free(s, X509_free); }
};

std::unique_ptr<X509, X509Free> parse_der(std::span<const std::uint8_t> der) {
  const unsigned char* p = der.data();
  return std::unique_ptr<X509, X509Free>(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
}

Error refused(std::string reason) {
  log::error("zk_net::tls", "failed to verify TLS certificate: {}", reason);
  return Error::format("invalid peer certificate: {}", reason);
}

class OpenSslVerifier final : public SystemVerifier {
 public:
  explicit OpenSslVerifier(const std::string& extra_roots_pem) : store_(X509_STORE_new()) {
    if (!store_ || X509_STORE_set_default_paths(store_.get()) != 1)
      panic("the system certificate store cannot be opened");
    if (!extra_roots_pem.empty() &&
        X509_STORE_load_file(store_.get(), extra_roots_pem.c_str()) != 1)
      panic("the extra root certificates cannot be read");
    ERR_clear_error();
  }

  Status verify_server_cert(const ServerCertificate& cert) const override {
    auto leaf = parse_der(cert.end_entity);
    if (!leaf) return fail(refused("the certificate is not valid DER"));
    std::unique_ptr<STACK_OF(X509), X509StackFree> chain(sk_X509_new_null());
    if (!chain) return fail(refused("out of memory"));
    for (const auto& der : cert.intermediates) {
      auto x = parse_der(der);
      if (!x) return fail(refused("an intermediate certificate is not valid DER"));
      if (sk_X509_push(chain.get(), x.get()) <= 0) return fail(refused("out of memory"));
      x.release();
    }
    std::unique_ptr<X509_STORE_CTX, StoreCtxFree> ctx(X509_STORE_CTX_new());
    if (!ctx || X509_STORE_CTX_init(ctx.get(), store_.get(), leaf.get(), chain.get()) != 1)
      return fail(refused("out of memory"));
    X509_STORE_CTX_set_purpose(ctx.get(), X509_PURPOSE_SSL_SERVER);
    X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(ctx.get());
    X509_VERIFY_PARAM_set_time(param, std::chrono::system_clock::to_time_t(cert.now));
    if (cert.server_name == nullptr) return fail(refused("no server name to check"));
    const ServerName& name = *cert.server_name;
    const int named = name.kind == ServerName::Kind::Ip
                          ? X509_VERIFY_PARAM_set1_ip_asc(param, name.text.c_str())
                          : X509_VERIFY_PARAM_set1_host(param, name.text.data(), name.text.size());
    if (named != 1) return fail(refused("the server name cannot be checked"));
    const int ok = X509_verify_cert(ctx.get());
    ERR_clear_error();
    if (ok == 1) return {};
    return fail(refused(X509_verify_cert_error_string(X509_STORE_CTX_get_error(ctx.get()))));
  }

 private:
  std::unique_ptr<X509_STORE, StoreFree> store_;
};

}  // namespace

std::shared_ptr<const SystemVerifier> openssl_system_verifier(std::string extra_roots_pem) {
  return std::make_shared<const OpenSslVerifier>(extra_roots_pem);
}

}  // namespace zk::net
