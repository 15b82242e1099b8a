#include "zk/net/tls_config.hpp"

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <chrono>
#include <mutex>
#include <vector>

#include "zk/base/panic.hpp"

namespace zk::net {

namespace {

constexpr const char* kTls13Suites =
    "TLS_AES_256_GCM_SHA384:TLS_AES_128_GCM_SHA256:TLS_CHACHA20_POLY1305_SHA256";
constexpr const char* kTls12Suites =
    "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-ECDSA-CHACHA20-POLY1305:"
    "ECDHE-RSA-AES256-GCM-SHA384:ECDHE-RSA-AES128-GCM-SHA256:ECDHE-RSA-CHACHA20-POLY1305";
constexpr const char* kGroups = "X25519:P-256:P-384";
constexpr const char* kSignatureSchemes =
    "ECDSA+SHA384:ECDSA+SHA256:ed25519:rsa_pss_rsae_sha512:rsa_pss_rsae_sha384:"
    "rsa_pss_rsae_sha256:RSA+SHA512:RSA+SHA384:RSA+SHA256";

// What one connection's certificate check needs, kept with its SSL.
struct ConnectionState {
  ServerName name;
  std::string refusal;
};

void free_state(void*, void* ptr, CRYPTO_EX_DATA*, int, long, void*) {
  delete static_cast<ConnectionState*>(ptr);
}

int state_index() {
  static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, free_state);
  if (index < 0) panic("TLS versions");
  return index;
}

std::vector<std::uint8_t> der_of(X509* x) {
  const int length = i2d_X509(x, nullptr);
  if (length <= 0) return {};
  std::vector<std::uint8_t> der(static_cast<std::size_t>(length));
  unsigned char* p = der.data();
  i2d_X509(x, &p);
  return der;
}

int verify_certificate(X509_STORE_CTX* store_ctx, void* arg) {
  X509_STORE_CTX_set_error(store_ctx, X509_V_ERR_CERT_REJECTED);
  try {
    const auto* config = static_cast<const TlsClientConfig*>(arg);
    auto* ssl = static_cast<SSL*>(
        X509_STORE_CTX_get_ex_data(store_ctx, SSL_get_ex_data_X509_STORE_CTX_idx()));
    auto* state =
        ssl ? static_cast<ConnectionState*>(SSL_get_ex_data(ssl, state_index())) : nullptr;
    X509* leaf = X509_STORE_CTX_get0_cert(store_ctx);
    if (state == nullptr || leaf == nullptr) return 0;
    const std::vector<std::uint8_t> leaf_der = der_of(leaf);
    std::vector<std::vector<std::uint8_t>> intermediates;
    if (STACK_OF(X509)* chain = X509_STORE_CTX_get0_untrusted(store_ctx)) {
      for (int i = 0; i < sk_X509_num(chain); ++i) {
        X509* x = sk_X509_value(chain, i);
        if (X509_cmp(x, leaf) != 0) intermediates.push_back(der_of(x));
      }
    }
    const ServerCertificate cert{
        leaf_der, intermediates, &state->name, {}, std::chrono::system_clock::now()};
    Status verdict = config->verifier().verify_server_cert(cert);
    if (!verdict) {
      state->refusal = verdict.error().short_text();
      return 0;
    }
    X509_STORE_CTX_set_error(store_ctx, X509_V_OK);
    return 1;
  } catch (...) {
    return 0;
  }
}

}  // namespace

void install_tls_provider() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (OPENSSL_init_ssl(0, nullptr) != 1) panic("the TLS library cannot start");
  });
}

TlsClientConfig::TlsClientConfig(std::shared_ptr<const SystemVerifier> system)
    : verifier_(std::move(system)) {
  install_tls_provider();
  ctx_ = SSL_CTX_new(TLS_client_method());
  // The tables are fixed: a refusal here is a broken build, not a runtime condition.
  if (ctx_ == nullptr || SSL_CTX_set_min_proto_version(ctx_, TLS1_2_VERSION) != 1 ||
      SSL_CTX_set_max_proto_version(ctx_, TLS1_3_VERSION) != 1 ||
      SSL_CTX_set_ciphersuites(ctx_, kTls13Suites) != 1 ||
      SSL_CTX_set_cipher_list(ctx_, kTls12Suites) != 1 ||
      SSL_CTX_set1_groups_list(ctx_, kGroups) != 1 ||
      SSL_CTX_set1_sigalgs_list(ctx_, kSignatureSchemes) != 1)
    panic("TLS versions");
  SSL_CTX_set_verify(ctx_, SSL_VERIFY_PEER, nullptr);
  SSL_CTX_set_cert_verify_callback(ctx_, verify_certificate, this);
  state_index();
}

TlsClientConfig::~TlsClientConfig() {
  SSL_CTX_free(ctx_);
}

Status TlsClientConfig::prepare(SSL* ssl, const ServerName& name) const {
  if (name.kind == ServerName::Kind::Dns && SSL_set_tlsext_host_name(ssl, name.text.c_str()) != 1)
    return fail(Error::from_text("Invalid DNS name"));
  auto* state = new ConnectionState{name, {}};
  if (SSL_set_ex_data(ssl, state_index(), state) != 1) {
    delete state;
    return fail(Error::from_text("out of memory"));
  }
  return {};
}

std::string TlsClientConfig::refusal(const SSL* ssl) {
  const auto* state = static_cast<const ConnectionState*>(SSL_get_ex_data(ssl, state_index()));
  return state ? state->refusal : std::string();
}

std::shared_ptr<const TlsClientConfig> client_config() {
  static const std::shared_ptr<const TlsClientConfig> config =
      std::make_shared<const TlsClientConfig>(openssl_system_verifier());
  return config;
}

}  // namespace zk::net
