// The TLS policy against real `openssl s_server` peers: what the fixed versions and suites let
// through and what they refuse.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/ip/tcp.hpp>

#include "async_runner.hpp"
#include "tls_test_certs.hpp"
#include "zk/net/cert_fingerprint.hpp"
#include "zk/net/cert_pinning.hpp"
#include "zk/net/websocket.hpp"
#include "zk/testsupport/child_process.hpp"

namespace zk::net {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;

std::uint16_t free_port() {
  asio::io_context context;
  tcp::acceptor a(context, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  return a.local_endpoint().port();
}

bool wait_until_listening(std::uint16_t port) {
  asio::io_context context;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    tcp::socket s(context);
    boost::system::error_code ec;
    s.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), ec);
    if (!ec) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

TEST(TlsPolicy, AgainstOpenSslServers) {
  auto cert = testing::make_test_certificate("rsa");
  ASSERT_FALSE(cert->der.empty());
  trust_certificate("127.0.0.1", cert_fingerprint(cert->der));
  struct Case {
    const char* name;
    std::vector<std::string> options;
    bool accepted;
  };
  const Case cases[] = {
      {"TLS 1.1 only", {"-tls1_1", "-cipher", "DEFAULT:@SECLEVEL=0"}, false},
      {"AES128-SHA only", {"-tls1_2", "-cipher", "AES128-SHA"}, false},
      {"TLS 1.2 ECDHE-RSA-AES128-GCM-SHA256",
       {"-tls1_2", "-cipher", "ECDHE-RSA-AES128-GCM-SHA256"},
       true},
      {"TLS 1.3", {"-tls1_3"}, true},
  };
  testing::AsyncRunner runner;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint16_t port = free_port();
    std::vector<std::string> args = {"openssl",
                                     "s_server",
                                     "-www",
                                     "-accept",
                                     "127.0.0.1:" + std::to_string(port),
                                     "-cert",
                                     cert->certificate.string(),
                                     "-key",
                                     cert->key.string()};
    args.insert(args.end(), c.options.begin(), c.options.end());
    testsupport::ChildProcess server(args);
    ASSERT_TRUE(server.started());
    ASSERT_TRUE(wait_until_listening(port));
    auto result = runner.run([](std::string url) -> asio::awaitable<Result<WsStream>> {
      co_return co_await carrier::connect_websocket(url);
    }("wss://127.0.0.1:" + std::to_string(port) + "/"));
    ASSERT_FALSE(result);  // s_server answers with a page, never an upgrade
    const std::string text = result.error().short_text();
    if (c.accepted) {
      // The TLS session was made: the page's status is what failed.
      EXPECT_TRUE(text.starts_with("HTTP error: 200")) << text;
    } else {
      EXPECT_TRUE(text.starts_with("IO error: ")) << text;
    }
  }
}

}  // namespace
}  // namespace zk::net
