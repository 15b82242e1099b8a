#include "zk/proto/version.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace zk::proto {
namespace {

TEST(Version, ProtocolInUseAndDescription) {
  struct Case {
    std::uint16_t hello_protocol;
    std::optional<VersionInfo> info;
    std::uint16_t in_use;
    std::string text;
  };
  const Case cases[] = {
      {2, std::nullopt, 2, "an older Zorvik (protocol 2)"},
      {9, std::nullopt, 9, "an older Zorvik (protocol 9)"},
      {2, VersionInfo{17, "0.42.0"}, 17, "Zorvik 0.42.0 (protocol 17, older)"},
      {2, VersionInfo{18, "0.43.0"}, 18, "Zorvik 0.43.0 (protocol 18)"},
      {2, VersionInfo{25, "0.50.1"}, 18, "Zorvik 0.50.1 (protocol 25, newer)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto peer = decide_peer_version(c.hello_protocol, c.info);
    ASSERT_TRUE(peer);
    EXPECT_EQ(peer->protocol, c.in_use);
    EXPECT_EQ(peer->version.has_value(), c.info.has_value());
    EXPECT_EQ(describe_peer_version(*peer), c.text);
  }
}

TEST(Version, ProtocolZeroIsRefused) {
  for (const auto& info : {std::optional<VersionInfo>{}, std::optional<VersionInfo>{{0, "x"}}}) {
    auto peer = decide_peer_version(info ? 5 : 0, info);
    ASSERT_FALSE(peer);
    EXPECT_EQ(peer.error(), HandshakeError::version(18, 0));
    EXPECT_EQ(peer.error().message(), "incompatible protocol version (local 18, remote 0)");
    EXPECT_EQ(peer.error().debug_text(), "Version { local: 18, remote: 0 }");
  }
}

TEST(HandshakeErrorTest, TextsAndKindSurviveTheErrorValue) {
  struct Case {
    HandshakeError error;
    std::string text;
  };
  const Case cases[] = {
      {HandshakeError::wrong_password(), "wrong password"},
      {HandshakeError::rejected("ticket expired"), "connection rejected: ticket expired"},
      {HandshakeError::host_key_mismatch(),
       "remote device key does not match the key registered with the server"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.message(), c.text);
    Error e = to_error(c.error).context("handshake");
    const HandshakeError* found = find_handshake_error(e);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(*found, c.error);
  }
  EXPECT_EQ(find_handshake_error(Error::from_text("wrong password")), nullptr);
}

}  // namespace
}  // namespace zk::proto
