// Fingerprints, host keys, the pinning records and the Verifier's order of checks.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "tls_test_certs.hpp"
#include "zk/net/cert_fingerprint.hpp"
#include "zk/net/cert_pinning.hpp"
#include "zk/net/verifier.hpp"

namespace zk::net {
namespace {

// Accepts or refuses every certificate, as the test says.
class FixedSystem final : public SystemVerifier {
 public:
  explicit FixedSystem(bool accept) : accept_(accept) {}
  Status verify_server_cert(const ServerCertificate&) const override {
    if (accept_) return {};
    return fail(Error::from_text("invalid peer certificate: UnknownIssuer"));
  }

 private:
  bool accept_;
};

Status verify(const Verifier& verifier, const std::vector<std::uint8_t>& der,
              std::string_view host) {
  auto name = ServerName::parse(host);
  EXPECT_TRUE(name) << host;
  const ServerCertificate cert{der, {}, &*name, {}, std::chrono::system_clock::now()};
  return verifier.verify_server_cert(cert);
}

TEST(CertFingerprint, MatchesOpenSslAndTheStatedForm) {
  auto cert = testing::make_test_certificate();
  ASSERT_FALSE(cert->der.empty());
  const std::string fingerprint = cert_fingerprint(cert->der);
  EXPECT_EQ(fingerprint.size(), 95u);
  EXPECT_EQ(fingerprint, cert->openssl_fingerprint());
  EXPECT_EQ(cert_fingerprint({}),
            "E3:B0:C4:42:98:FC:1C:14:9A:FB:F4:C8:99:6F:B9:24:27:AE:41:E4:64:9B:93:4C:A4:95:99:1B:"
            "78:52:B8:55");
}

TEST(UrlHost, TakesTheHostAsFingerprintsAreFiled) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://Relay.Example.com:8443/api/v1?x=1", "relay.example.com"},
      {"https://[2001:DB8::1]:443/path", "2001:db8::1"},
      {"https://[::1", "::1"},
      {"relay.example.com:80/ws", "relay.example.com"},
      {"example.com", "example.com"},
      {"wss://user:pw@host.example:9/x", "user:pw@host.example"},
      {"https://host.example#frag", "host.example"},
  };
  for (const auto& [url, host] : cases)
    EXPECT_EQ(url_host(url), host) << url;
}

TEST(ServerName, TellsAddressesFromNames) {
  struct Case {
    const char* host;
    bool ok;
    ServerName::Kind kind;
    const char* key;
  };
  const Case cases[] = {
      {"127.0.0.1", true, ServerName::Kind::Ip, "127.0.0.1"},
      {"::1", true, ServerName::Kind::Ip, "::1"},
      {"[0:0:0:0:0:0:0:1]", true, ServerName::Kind::Ip, "::1"},
      {"2001:DB8:0::1", true, ServerName::Kind::Ip, "2001:db8::1"},
      {"Relay.Example.COM", true, ServerName::Kind::Dns, "relay.example.com"},
      {"localhost", true, ServerName::Kind::Dns, "localhost"},
      {"bad name", false, {}, ""},
      {"-leading.example", false, {}, ""},
      {"", false, {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    auto name = ServerName::parse(c.host);
    ASSERT_EQ(name.has_value(), c.ok);
    if (!c.ok) {
      EXPECT_EQ(name.error().short_text(), "Invalid DNS name");
      continue;
    }
    EXPECT_EQ(name->kind, c.kind);
    EXPECT_EQ(name->host_key(), c.key);
  }
}

TEST(Verifier, SystemAcceptanceNeverNeedsAPin) {
  auto cert = testing::make_test_certificate();
  trust_certificate("accepted.test", cert_fingerprint(std::vector<std::uint8_t>{1, 2, 3}));
  const Verifier verifier(std::make_shared<FixedSystem>(true));
  EXPECT_TRUE(verify(verifier, cert->der, "accepted.test"));
  EXPECT_FALSE(pending_certificate("accepted.test"));
}

TEST(Verifier, PinsPerHostAndKeepsThePendingOne) {
  auto first = testing::make_test_certificate();
  auto second = testing::make_test_certificate();
  const Verifier verifier(std::make_shared<FixedSystem>(false));
  const std::string fp1 = cert_fingerprint(first->der);
  const std::string fp2 = cert_fingerprint(second->der);

  // Refused and recorded; a second refusal with another certificate replaces the record.
  auto refused = verify(verifier, first->der, "Pinned.Test");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().short_text(), "invalid peer certificate: UnknownIssuer");
  EXPECT_EQ(pending_certificate("pinned.test"), fp1);
  EXPECT_FALSE(verify(verifier, second->der, "pinned.test"));
  EXPECT_EQ(pending_certificate("PINNED.test"), fp2);

  // Colons are part of the form: without them nothing matches.
  std::string bare;
  for (char c : fp2)
    if (c != ':') bare += c;
  trust_certificate("pinned.test", bare);
  EXPECT_FALSE(verify(verifier, second->der, "pinned.test"));

  // Lower-case fingerprint, upper-case host: one entry, and the pending one is gone.
  std::string lower = fp2;
  for (char& c : lower)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  trust_certificate("PINNED.TEST", lower);
  EXPECT_FALSE(pending_certificate("pinned.test"));
  EXPECT_TRUE(verify(verifier, second->der, "pinned.test"));
  EXPECT_TRUE(verify(verifier, second->der, "Pinned.Test"));
  EXPECT_FALSE(verify(verifier, first->der, "pinned.test"));

  // The pin belongs to the name it was given for.
  EXPECT_FALSE(verify(verifier, second->der, "other-name.test"));
  EXPECT_EQ(pending_certificate("other-name.test"), fp2);
}

TEST(Verifier, KeysIpv6ByItsCompressedForm) {
  auto cert = testing::make_test_certificate();
  const Verifier verifier(std::make_shared<FixedSystem>(false));
  EXPECT_FALSE(verify(verifier, cert->der, "2001:db8:0:0::7"));
  EXPECT_TRUE(pending_certificate("2001:db8::7"));
  EXPECT_FALSE(pending_certificate(url_host("https://[2001:db8:0:0::7]:443/")));
  trust_certificate("2001:db8::7", cert_fingerprint(cert->der));
  EXPECT_TRUE(verify(verifier, cert->der, "[2001:DB8::0:7]"));
}

TEST(SystemVerifier, ChecksChainAndServerName) {
  auto cert = testing::make_test_certificate();
  const auto store_only = openssl_system_verifier();
  const auto with_test_root = openssl_system_verifier(cert->certificate.string());
  struct Case {
    const char* host;
    bool with_root;
    bool accepted;
  };
  const Case cases[] = {
      {"localhost", true, true},      {"127.0.0.1", true, true}, {"::1", true, true},
      {"other.example", true, false}, {"10.0.0.1", true, false}, {"localhost", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.host) + (c.with_root ? " with root" : " store only"));
    auto name = ServerName::parse(c.host);
    ASSERT_TRUE(name);
    const ServerCertificate check{cert->der, {}, &*name, {}, std::chrono::system_clock::now()};
    auto verdict = (c.with_root ? with_test_root : store_only)->verify_server_cert(check);
    EXPECT_EQ(verdict.has_value(), c.accepted);
    if (!verdict) {
      EXPECT_TRUE(verdict.error().short_text().starts_with("invalid peer certificate: "));
    }
  }
  // Outside its validity the certificate is refused even with its root.
  auto name = ServerName::parse("localhost");
  const ServerCertificate later{
      cert->der, {}, &*name, {}, std::chrono::system_clock::now() + std::chrono::hours(24 * 30)};
  EXPECT_FALSE(with_test_root->verify_server_cert(later));
}

}  // namespace
}  // namespace zk::net
