// Self-signed certificates made by the `openssl` command for one test, removed with it.
#pragma once

#include <openssl/pem.h>
#include <openssl/x509.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace zk::testsupport {

// Runs a shell command line and gives what it printed; the command ends before this returns.
inline std::string command_output(const std::string& command) {
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char chunk[256];
    while (std::size_t n = std::fread(chunk, 1, sizeof chunk, pipe))
      out.append(chunk, n);
    ::pclose(pipe);
  }
  return out;
}

struct TestCertificate {
  std::filesystem::path folder;
  std::filesystem::path certificate;
  std::filesystem::path key;
  std::vector<std::uint8_t> der;

  TestCertificate() = default;
  TestCertificate(const TestCertificate&) = delete;
  TestCertificate& operator=(const TestCertificate&) = delete;
  ~TestCertificate() {
    std::error_code ignored;
    if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
  }

  // The fingerprint as `openssl x509 -noout -fingerprint -sha256` prints it.
  std::string openssl_fingerprint() const {
    std::string line = command_output("openssl x509 -noout -fingerprint -sha256 -in '" +
                                      certificate.string() + "'");
    const auto equals = line.find('=');
    if (equals == std::string::npos) return {};
    line = line.substr(equals + 1);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
      line.pop_back();
    return line;
  }
};

// `key` is "ec" (P-256) or "rsa" (2048 bits). The certificate names localhost, 127.0.0.1 and ::1.
inline std::unique_ptr<TestCertificate> make_test_certificate(const std::string& key = "ec") {
  auto cert = std::make_unique<TestCertificate>();
  std::string pattern = (std::filesystem::temp_directory_path() / "zk-cert-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return cert;
  cert->folder = pattern;
  cert->certificate = cert->folder / "cert.pem";
  cert->key = cert->folder / "key.pem";
  const std::string key_option =
      key == "rsa" ? "-newkey rsa:2048" : "-newkey ec -pkeyopt ec_paramgen_curve:P-256";
  const std::string command =
      "openssl req -x509 " + key_option + " -nodes -days 2 -subj /CN=localhost" +
      " -addext subjectAltName=DNS:localhost,IP:127.0.0.1,IP:::1" + " -keyout '" +
      cert->key.string() + "' -out '" + cert->certificate.string() + "' 2>/dev/null";
  if (std::system(command.c_str()) != 0) return cert;
  if (FILE* f = std::fopen(cert->certificate.c_str(), "r")) {
    if (X509* x = PEM_read_X509(f, nullptr, nullptr, nullptr)) {
      const int length = i2d_X509(x, nullptr);
      cert->der.resize(static_cast<std::size_t>(length > 0 ? length : 0));
      unsigned char* p = cert->der.data();
      if (length > 0) i2d_X509(x, &p);
      X509_free(x);
    }
    std::fclose(f);
  }
  return cert;
}

}  // namespace zk::testsupport
