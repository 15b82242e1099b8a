// Host and controller in two processes over loopback TCP.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "handshake_test_peers.hpp"
#include "zk/testsupport/child_process.hpp"

namespace zk::net {
namespace {

using Child = testsupport::ChildProcess;

struct Ends {
  std::string host;
  std::string controller;
  int host_status;
  int controller_status;
};

Ends run_pair(const std::string& host_mode, const std::string& credential_kind,
              const std::string& credential) {
  Child host({ZK_HANDSHAKE_PEER, "host", host_mode});
  EXPECT_TRUE(host.started());
  const std::string port_line = host.line();
  EXPECT_TRUE(port_line.starts_with("port ")) << port_line;
  const std::string port = port_line.size() > 5 ? port_line.substr(5) : "0";
  Child controller({ZK_HANDSHAKE_PEER, "controller", port, credential_kind, credential});
  EXPECT_TRUE(controller.started());
  Ends ends;
  ends.controller = controller.line();
  ends.host = host.line();
  ends.controller_status = controller.wait();
  ends.host_status = host.wait();
  return ends;
}

TEST(HandshakeProcesses, PasswordsOverLoopback) {
  struct Case {
    const char* typed;
    std::string host;
    std::string controller;
  };
  const Case cases[] = {
      {testing::kOneTimePasswordShown, "accepted slot 0 level 1 name Ann",
       "connected level 1 host front-desk"},
      {testing::kUnattendedPassword, "accepted slot 1 level 1 name Ann",
       "connected level 1 host front-desk"},
      {"guess", "failed: wrong password | kind WrongPassword | counted 1",
       "failed: wrong password | kind WrongPassword"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    const Ends ends = run_pair("password", "password", c.typed);
    EXPECT_EQ(ends.host, c.host);
    EXPECT_EQ(ends.controller, c.controller);
    const int expected_status = c.host.starts_with("accepted") ? 0 : 1;
    EXPECT_EQ(ends.host_status, expected_status);
    EXPECT_EQ(ends.controller_status, expected_status);
  }
}

TEST(HandshakeProcesses, TicketsOverLoopback) {
  struct Case {
    const char* ticket;
    std::string reason;  // empty: accepted
  };
  const Case cases[] = {
      {"good", ""},
      {"other-device", "ticket is for another device"},
      {"other-session", "ticket is for another session"},
      {"key-off", "ticket not bound to this controller key"},
      {"expired", "ticket expired"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ticket);
    const Ends ends = run_pair("ticket", "ticket", c.ticket);
    if (c.reason.empty()) {
      EXPECT_EQ(ends.host, "accepted ticket level 2 name Ann");
      EXPECT_EQ(ends.controller, "connected level 2 host front-desk");
      EXPECT_EQ(ends.host_status, 0);
      EXPECT_EQ(ends.controller_status, 0);
      continue;
    }
    EXPECT_EQ(ends.controller, "failed: connection rejected: " + c.reason + " | kind Rejected(\"" +
                                   c.reason + "\")");
    EXPECT_EQ(ends.host, "failed: connection rejected: " + c.reason + " | kind Rejected(\"" +
                             c.reason + "\") | counted 0");
    EXPECT_EQ(ends.host_status, 1);
    EXPECT_EQ(ends.controller_status, 1);
  }
}

}  // namespace
}  // namespace zk::net
