// Host and controller in two processes, meeting through the loopback test relay over wss.
#include <gtest/gtest.h>

#include <string>

#include "tls_test_certs.hpp"
#include "zk/net/cert_fingerprint.hpp"
#include "zk/testsupport/child_process.hpp"
#include "zk/testsupport/test_relay.hpp"

namespace zk::net {
namespace {

TEST(RelayProcesses, PasswordHandshakeAndALargeMessageOverWss) {
  auto cert = testing::make_test_certificate();
  ASSERT_FALSE(cert->der.empty());
  testsupport::TestRelay relay({cert->certificate.string(), cert->key.string(), false});
  const std::string url = relay.url("/relay/session-7");
  const std::string fingerprint = cert_fingerprint(cert->der);
  const std::string size = std::to_string(5 * 1024 * 1024);

  testsupport::ChildProcess host({ZK_RELAY_PEER, "host", url, fingerprint, size});
  testsupport::ChildProcess controller({ZK_RELAY_PEER, "controller", url, fingerprint, size});
  ASSERT_TRUE(host.started());
  ASSERT_TRUE(controller.started());
  EXPECT_EQ(controller.line(), "connected to front-desk, echo of 5242880 bytes intact");
  EXPECT_EQ(host.line(), "accepted slot 0 name Ann, echoed 5242880 bytes, then connection closed");
  EXPECT_EQ(controller.wait(), 0);
  EXPECT_EQ(host.wait(), 0);
}

}  // namespace
}  // namespace zk::net
