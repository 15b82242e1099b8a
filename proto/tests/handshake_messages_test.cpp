#include "zk/proto/handshake_messages.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zk::proto {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of(std::initializer_list<int> values) {
  Bytes out;
  for (int v : values)
    out.push_back(static_cast<std::uint8_t>(v));
  return out;
}

Bytes text_bytes(const std::string& text) {
  Bytes out{static_cast<std::uint8_t>(text.size())};
  out.insert(out.end(), text.begin(), text.end());
  return out;
}

TEST(HandshakeMessages, HostHelloFrameHasTheDocumentedBytes) {
  HostHello hello;
  hello.device_name = "pc";
  hello.os = "linux";
  hello.slot_count = 2;
  hello.ticket_access = false;
  for (std::size_t i = 0; i < hello.salt.size(); ++i)
    hello.salt[i] = static_cast<std::uint8_t>(i);
  const Bytes frame = HostHello::encode_with_version(hello, VersionInfo::current());

  Bytes expected{0x02};
  for (auto b : text_bytes("pc"))
    expected.push_back(b);
  for (auto b : text_bytes("linux"))
    expected.push_back(b);
  expected.push_back(0x02);
  expected.push_back(0x00);
  for (auto b : hello.salt)
    expected.push_back(b);
  expected.push_back(0x01);
  expected.push_back(0x00);
  expected.push_back(0x12);
  for (auto b : text_bytes("0.43.0"))
    expected.push_back(b);
  EXPECT_EQ(frame, expected);

  auto decoded = decode_host_hello_frame(frame);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->hello, hello);
  ASSERT_TRUE(decoded->version);
  EXPECT_EQ(*decoded->version, VersionInfo::current());
}

TEST(HandshakeMessages, HelloVersionTrailer) {
  HostHello hello;
  hello.protocol = 9;
  Bytes frame = HostHello::encode_with_version(hello, VersionInfo{25, "1.0.0"});
  auto with = decode_host_hello_frame(frame);
  ASSERT_TRUE(with);
  ASSERT_TRUE(with->version);
  EXPECT_EQ(with->version->protocol, 25);

  // A trailer that is not a version record counts as none; extra bytes after one are ignored.
  struct Case {
    const char* name;
    Bytes trailer;
    bool has_version;
  };
  const Case cases[] = {
      {"nothing", {}, false},
      {"garbage", bytes_of({0x12, 0x09, 'x'}), false},
      {"bad utf8", bytes_of({0x12, 0x02, 0xC3, 0x28}), false},
      {"extra after", bytes_of({0x12, 0x01, 'a', 0xFF, 0xFF}), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes f = HostHello::encode_with_version(hello, VersionInfo{1, ""});
    f.resize(f.size() - 2);  // drop the appended version record (0x01 0x00)
    f.insert(f.end(), c.trailer.begin(), c.trailer.end());
    auto d = decode_host_hello_frame(f);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->hello.protocol, 9);
    EXPECT_EQ(d->version.has_value(), c.has_version);
  }
}

TEST(HandshakeMessages, ClientHelloAuthAndTags) {
  ClientHello hello;
  hello.name = "Ann";
  hello.auth = TicketAuth{{1, 2, 3}, Bytes(64, 7)};
  Bytes frame = ClientHello::encode_with_version(hello, VersionInfo::current());
  auto d = decode_client_hello_frame(frame);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->hello, hello);

  // protocol 2, name "a", auth index, tags.
  struct Case {
    const char* name;
    Bytes frame;
    bool ok;
    CodecError error;
  };
  const Case cases[] = {
      {"password", bytes_of({2, 1, 'a', 0, 1, 0}), true, {}},
      {"auth index 2", bytes_of({2, 1, 'a', 2, 1, 0}), false, CodecError::DecodeFailed},
      {"ticket without strings", bytes_of({2, 1, 'a', 1}), false, CodecError::UnexpectedEnd},
      {"three zero tags", bytes_of({2, 1, 'a', 0, 3, 0, 0, 0}), true, {}},
      {"tag of value 1", bytes_of({2, 1, 'a', 0, 1, 1}), false, CodecError::DecodeFailed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = decode_client_hello_frame(c.frame);
    EXPECT_EQ(r.has_value(), c.ok);
    if (!c.ok && !r) {
      EXPECT_EQ(r.error(), c.error);
    }
  }
}

TEST(HandshakeMessages, VerdictsResultsAndLists) {
  // Verdicts.
  auto wrong = decode_slot_verdict(bytes_of({0, 0}));
  ASSERT_TRUE(wrong);
  EXPECT_EQ(*wrong, SlotVerdict{});
  EXPECT_EQ(encode_slot_verdict(SlotVerdict{1, std::nullopt}), bytes_of({1, 1, 0}));
  EXPECT_FALSE(decode_slot_verdict(bytes_of({2, 0})));
  auto extra = decode_slot_verdict(bytes_of({1, 0, 0, 9, 9, 9}));
  ASSERT_TRUE(extra);
  EXPECT_EQ(extra->slot, 0);

  // Results.
  auto level3 = decode_handshake_result(bytes_of({0, 3}));
  ASSERT_FALSE(level3);
  EXPECT_EQ(level3.error(), CodecError::DecodeFailed);
  auto rejected = decode_handshake_result(bytes_of({1, 2, 'n', 'o'}));
  ASSERT_TRUE(rejected);
  EXPECT_EQ(std::get<HandshakeRejected>(*rejected).reason, "no");
  EXPECT_EQ(encode_handshake_result(HandshakeAccepted{AccessLevel::Control}), bytes_of({0, 1}));

  // Confirmations: count 2 with 40 bytes is short.
  Bytes short_list{2};
  short_list.resize(41, 0);
  auto c = decode_slot_confirmations(short_list);
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error(), CodecError::UnexpectedEnd);
  SlotConfirmations two(2);
  two[1][0] = 5;
  auto back = decode_slot_confirmations(encode_slot_confirmations(two));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, two);

  // One-slot SPAKE2 list: count, length 33, side byte, point.
  SpakeMessages one{Bytes(33, 0x41)};
  const Bytes encoded = encode_spake2_messages(one);
  EXPECT_EQ(encoded.size(), 35u);
  EXPECT_EQ(encoded[0], 1);
  EXPECT_EQ(encoded[1], 33);
  auto s = decode_spake2_messages(encoded);
  ASSERT_TRUE(s);
  EXPECT_EQ(*s, one);
}

}  // namespace
}  // namespace zk::proto
