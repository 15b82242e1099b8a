#include "zk/net/ticket.hpp"

#include <gtest/gtest.h>

#include "test_bytes.hpp"
#include "zk/net/labels.hpp"
#include "zk/proto/codec.hpp"
#include "zk/proto/codec_error.hpp"

namespace zk::net {
namespace {

using testing::hex;

constexpr std::int64_t kNow = 1'700'000'000;

// A test server: signs label ‖ body with its own identity.
struct TestServer {
  SigningKey key{std::span<const std::uint8_t, 32>(seed().data(), 32)};

  static const std::vector<std::uint8_t>& seed() {
    static const auto bytes =
        hex("4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb");
    return bytes;
  }

  SignedTicket issue(std::vector<std::uint8_t> body) const {
    std::vector<std::uint8_t> message(kTicketLabel.begin(), kTicketLabel.end());
    message.insert(message.end(), body.begin(), body.end());
    const auto signature = key.sign(message);
    return {std::move(body), {signature.begin(), signature.end()}};
  }
};

TicketClaims claims(std::int64_t expires_at = kNow) {
  return {.session_id = "s-1",
          .device_id = "22A44B32X60Z",
          .ticket_subject = "subject",
          .level = proto::AccessLevel::Control,
          .controller_key = std::vector<std::uint8_t>(32, 9),
          .expires_at = expires_at};
}

std::vector<std::uint8_t> with_tail(std::vector<std::uint8_t> body,
                                    std::vector<std::uint8_t> tail) {
  body.insert(body.end(), tail.begin(), tail.end());
  return body;
}

TEST(Ticket, BodyIsTheCompactEncodingOfTheClaims) {
  const std::string fields =
      "03732d31"  // "s-1"
      "0c3232413434423332583630"
      "5a"                // "22A44B32X60Z"
      "077375626a656374"  // "subject"
      "01"                // Control
      "20" +
      testing::to_hex(std::vector<std::uint8_t>(32, 9));
  // expires_at is a zigzag varint: -1 is 0x01, 300 is 600 (0xd8 0x04), not 300 (0xac 0x02).
  EXPECT_EQ(testing::to_hex(proto::encode(claims(-1))), fields + "01");
  EXPECT_EQ(testing::to_hex(proto::encode(claims(300))), fields + "d804");
}

TEST(Ticket, VerifiesInOrder) {
  const TestServer server;
  const VerifyingKey server_key = server.key.verifying_key();
  const UnixClock clock = [] { return kNow; };

  auto level3 = proto::encode(claims());
  // The level byte follows three texts: 1+3, 1+12, 1+7.
  level3[4 + 13 + 8] = 3;

  auto bad_signature = server.issue(proto::encode(claims()));
  bad_signature.signature[10] ^= 1;
  auto bad_signature_and_body = server.issue(level3);
  bad_signature_and_body.signature[0] ^= 1;
  auto truncated = proto::encode(claims());
  truncated.pop_back();
  auto short_signature = server.issue(proto::encode(claims()));
  short_signature.signature.pop_back();

  struct Case {
    const char* what;
    SignedTicket ticket;
    std::optional<std::uint8_t> extra;  // the accepted ticket_extra, or the error below
    std::string error;
  };
  const std::vector<Case> cases = {
      {"no extra byte", server.issue(proto::encode(claims())), 2, ""},
      {"extra byte 1", server.issue(with_tail(proto::encode(claims()), {1})), 1, ""},
      {"extra byte 0, more after", server.issue(with_tail(proto::encode(claims()), {0, 7, 7})), 0,
       ""},
      {"extra byte 7 counts as 2", server.issue(with_tail(proto::encode(claims()), {7})), 2, ""},
      {"expires this second", server.issue(proto::encode(claims(kNow))), 2, ""},
      {"expired a second ago", server.issue(proto::encode(claims(kNow - 1))), std::nullopt,
       "ticket expired"},
      {"level 3 fails to decode before the expiry check", server.issue(level3), std::nullopt,
       std::string(proto::codec_error_text(proto::CodecError::DecodeFailed))},
      {"truncated body", server.issue(truncated), std::nullopt,
       std::string(proto::codec_error_text(proto::CodecError::UnexpectedEnd))},
      {"bad signature", bad_signature, std::nullopt, "ticket signature invalid"},
      {"bad signature is found before the bad body", bad_signature_and_body, std::nullopt,
       "ticket signature invalid"},
      {"63-byte signature", short_signature, std::nullopt, "malformed ticket signature"},
      {"no signature", SignedTicket{proto::encode(claims()), {}}, std::nullopt,
       "malformed ticket signature"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto verified = verify_ticket(server_key, c.ticket, clock);
    if (c.extra) {
      ASSERT_TRUE(verified) << verified.error().chained_text();
      EXPECT_EQ(verified->ticket_extra, *c.extra);
      EXPECT_EQ(verified->claims.device_id, "22A44B32X60Z");
      EXPECT_EQ(verified->claims.level, proto::AccessLevel::Control);
    } else {
      ASSERT_FALSE(verified);
      EXPECT_EQ(verified.error().short_text(), c.error);
    }
  }

  // Codec failures stay recognisable.
  auto failed = verify_ticket(server_key, server.issue(level3), clock);
  ASSERT_FALSE(failed);
  const auto* codec = failed.error().find_component<proto::CodecFailure>();
  ASSERT_NE(codec, nullptr);
  EXPECT_EQ(codec->kind, proto::CodecError::DecodeFailed);

  // Another server's key does not verify.
  const SigningKey other(
      std::span<const std::uint8_t, 32>(std::vector<std::uint8_t>(32, 5).data(), 32));
  EXPECT_EQ(verify_ticket(other.verifying_key(), server.issue(proto::encode(claims())), clock)
                .error()
                .short_text(),
            "ticket signature invalid");
}

TEST(Ticket, ClockBeforeTheEpochCountsAsZero) {
  const TestServer server;
  const UnixClock before_epoch = [] { return std::int64_t{-50}; };
  EXPECT_TRUE(verify_ticket(server.key.verifying_key(), server.issue(proto::encode(claims(0))),
                            before_epoch));
  EXPECT_FALSE(verify_ticket(server.key.verifying_key(), server.issue(proto::encode(claims(-1))),
                             before_epoch));
  EXPECT_GT(system_unix_seconds(), kNow);
}

}  // namespace
}  // namespace zk::net
