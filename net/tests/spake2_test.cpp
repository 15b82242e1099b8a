#include "zk/net/spake2.hpp"

#include <gtest/gtest.h>

#include <numeric>

#include "python_peer.hpp"
#include "test_bytes.hpp"
#include "zk/net/labels.hpp"

namespace zk::net {
namespace {

using testing::hex;
using testing::to_hex;

const std::string kPeerScript = std::string(ZK_SOURCE_DIR) + "/net/tests/spake2_peer.py";

std::vector<std::uint8_t> counting_bytes(std::uint8_t first, std::size_t n) {
  std::vector<std::uint8_t> bytes(n);
  std::iota(bytes.begin(), bytes.end(), first);
  return bytes;
}

RandomFill fixed_entropy(std::vector<std::uint8_t> bytes) {
  return
      [bytes](std::span<std::uint8_t> out) { std::copy_n(bytes.begin(), out.size(), out.begin()); };
}

Spake2 start(Spake2Side side, const std::vector<std::uint8_t>& password,
             const RandomFill& random = os_random) {
  auto s = Spake2::start(side, password, kSpake2IdentityA, kSpake2IdentityB, random);
  EXPECT_TRUE(s);
  return std::move(*s);
}

struct PeerRun {
  std::string message;
  std::string key;
};

PeerRun run_peer(char side, const std::vector<std::uint8_t>& password,
                 std::span<const std::uint8_t> peer_message,
                 const std::vector<std::uint8_t>& entropy = {}) {
  std::vector<std::string> args = {std::string(1, side), to_hex(password),
                                   std::string(kSpake2IdentityA), std::string(kSpake2IdentityB),
                                   to_hex(peer_message)};
  if (!entropy.empty()) args.push_back(to_hex(entropy));
  auto out = testing::run_python(kPeerScript, args);
  if (!out) {
    ADD_FAILURE() << out.error().chained_text();
    return {};
  }
  auto lines = testing::lines_of(*out);
  if (lines.size() != 2) {
    ADD_FAILURE() << "unexpected peer output: " << *out;
    return {};
  }
  return {lines[0], lines[1]};
}

const std::vector<std::uint8_t> kPassword = counting_bytes(0x10, 32);

TEST(Spake2Python, ControllerSideAWithPythonSideB) {
  Spake2 a = start(Spake2Side::kA, kPassword);
  PeerRun b = run_peer('B', kPassword, a.message());
  ASSERT_EQ(b.message.size(), 66u);
  EXPECT_EQ(b.message.substr(0, 2), "42");
  auto key = a.finish(hex(b.message));
  ASSERT_TRUE(key) << key.error().chained_text();
  EXPECT_EQ(to_hex(key->span()), b.key);
}

TEST(Spake2Python, PythonSideAWithHostSideBByteForByte) {
  // With the same entropy, this side A writes exactly python's side A message.
  const auto entropy_a = counting_bytes(0x01, 64);
  Spake2 b = start(Spake2Side::kB, kPassword);
  PeerRun a = run_peer('A', kPassword, b.message(), entropy_a);
  Spake2 ours_a = start(Spake2Side::kA, kPassword, fixed_entropy(entropy_a));
  EXPECT_EQ(to_hex(ours_a.message()), a.message);
  auto key = b.finish(hex(a.message));
  ASSERT_TRUE(key) << key.error().chained_text();
  EXPECT_EQ(to_hex(key->span()), a.key);
  // And our side A, finishing with the same host message, derives python's key.
  EXPECT_EQ(to_hex(ours_a.finish(b.message()).value().span()), a.key);
}

TEST(Spake2Python, DifferentPasswordsGiveDifferentKeys) {
  auto other = kPassword;
  other[31] ^= 1;
  Spake2 a = start(Spake2Side::kA, kPassword);
  PeerRun b = run_peer('B', other, a.message());
  auto key_a = a.finish(hex(b.message));
  ASSERT_TRUE(key_a);
  EXPECT_NE(to_hex(key_a->span()), b.key);

  Spake2 host = start(Spake2Side::kB, other);
  PeerRun controller = run_peer('A', kPassword, host.message());
  auto key_b = host.finish(hex(controller.message));
  ASSERT_TRUE(key_b);
  EXPECT_NE(to_hex(key_b->span()), controller.key);
}

TEST(Spake2, BothSidesHereAgreeOnlyOnEqualInputs) {
  Spake2 a = start(Spake2Side::kA, kPassword);
  Spake2 b = start(Spake2Side::kB, kPassword);
  EXPECT_EQ(a.message()[0], 'A');
  EXPECT_EQ(b.message()[0], 'B');
  auto ka = a.finish(b.message());
  auto kb = b.finish(a.message());
  ASSERT_TRUE(ka && kb);
  EXPECT_EQ(to_hex(ka->span()), to_hex(kb->span()));

  // Other identities on one side bind the key to them.
  auto a2 = Spake2::start(Spake2Side::kA, kPassword, "someone-else-here", kSpake2IdentityB);
  Spake2 b2 = start(Spake2Side::kB, kPassword);
  ASSERT_TRUE(a2);
  auto k1 = a2->finish(b2.message());
  auto k2 = b2.finish(a2->message());
  ASSERT_TRUE(k1 && k2);
  EXPECT_NE(to_hex(k1->span()), to_hex(k2->span()));
}

TEST(Spake2, RefusesBadMessages) {
  Spake2 b = start(Spake2Side::kB, kPassword);
  const std::vector<std::uint8_t> good(b.message().begin(), b.message().end());
  auto with_element = [](std::uint8_t side, std::vector<std::uint8_t> element) {
    element.insert(element.begin(), side);
    return element;
  };
  auto small = [](std::uint8_t y) {
    std::vector<std::uint8_t> e(32, 0);
    e[0] = y;
    return e;
  };
  struct Case {
    const char* what;
    std::vector<std::uint8_t> message;
  };
  const std::vector<Case> cases = {
      {"32 bytes", std::vector<std::uint8_t>(good.begin(), good.end() - 1)},
      {"34 bytes",
       [&] {
         auto m = good;
         m.push_back(0);
         return m;
       }()},
      {"empty", {}},
      {"side byte A towards side A", with_element('A', {good.begin() + 1, good.end()})},
      {"unknown side byte", with_element('S', {good.begin() + 1, good.end()})},
      {"not on the curve", with_element('B', small(2))},
      {"on the curve outside the prime-order group", with_element('B', small(3))},
      {"the identity", with_element('B', small(1))},
      {"not canonical", with_element('B', std::vector<std::uint8_t>(32, 0xFF))},
  };
  for (const auto& c : cases) {
    Spake2 a = start(Spake2Side::kA, kPassword);
    EXPECT_FALSE(a.finish(c.message)) << c.what;
  }

  // Our own message reflected back, with the other side's letter, is refused.
  Spake2 a = start(Spake2Side::kA, kPassword);
  auto reflected = std::vector<std::uint8_t>(a.message().begin(), a.message().end());
  reflected[0] = 'B';
  auto refused = a.finish(reflected);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().short_text(), "SPAKE2 message reflects our own");

  // One exchange, one key.
  Spake2 once = start(Spake2Side::kA, kPassword);
  EXPECT_TRUE(once.finish(good));
  EXPECT_FALSE(once.finish(good));
}

}  // namespace
}  // namespace zk::net
