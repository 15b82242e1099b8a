#include "zk/net/noise_handshake.hpp"

#include <gtest/gtest.h>

#include "test_bytes.hpp"

namespace zk::net {
namespace {

using testing::bytes_of;

struct Pair {
  X25519KeyPair init_static = x25519_generate();
  X25519KeyPair resp_static = x25519_generate();
  std::vector<std::uint8_t> prologue = bytes_of("prologue");
  std::vector<std::uint8_t> init_psk = std::vector<std::uint8_t>(32, 7);
  std::vector<std::uint8_t> resp_psk = std::vector<std::uint8_t>(32, 7);
  std::vector<std::uint8_t> resp_prologue = bytes_of("prologue");

  HandshakeState make(NoisePattern pattern, NoiseRole role) {
    NoiseHandshakeConfig config;
    config.pattern = pattern;
    config.role = role;
    const bool initiator = role == NoiseRole::kInitiator;
    config.prologue = initiator ? prologue : resp_prologue;
    config.static_secret = initiator ? init_static.secret.span() : resp_static.secret.span();
    if (pattern == NoisePattern::kXXpsk3) {
      config.psk = std::span<const std::uint8_t>(initiator ? init_psk : resp_psk);
    }
    auto state = HandshakeState::create(config);
    EXPECT_TRUE(state);
    return std::move(*state);
  }
};

struct Transports {
  TransportState initiator;
  TransportState responder;
};

// Runs the three messages with empty payloads and checks the sizes the protocol relies on.
Transports handshake(Pair& pair, NoisePattern pattern) {
  HandshakeState init = pair.make(pattern, NoiseRole::kInitiator);
  HandshakeState resp = pair.make(pattern, NoiseRole::kResponder);
  const std::size_t first_len = pattern == NoisePattern::kXXpsk3 ? 48 : 32;
  const std::vector<std::size_t> sizes = {first_len, 96, 64};
  for (int i = 0; i < 3; ++i) {
    HandshakeState& writer = i % 2 == 0 ? init : resp;
    HandshakeState& reader = i % 2 == 0 ? resp : init;
    EXPECT_TRUE(writer.is_my_turn());
    EXPECT_FALSE(reader.is_my_turn());
    auto message = writer.write_message({});
    EXPECT_TRUE(message);
    EXPECT_EQ(message->size(), sizes[i]);
    auto payload = reader.read_message(*message);
    EXPECT_TRUE(payload) << payload.error().chained_text();
    EXPECT_TRUE(payload->empty());
  }
  EXPECT_TRUE(init.is_finished() && resp.is_finished());
  EXPECT_EQ(init.handshake_hash(), resp.handshake_hash());
  EXPECT_EQ(init.remote_static(), pair.resp_static.public_key);
  EXPECT_EQ(resp.remote_static(), pair.init_static.public_key);
  auto a = std::move(init).into_transport();
  auto b = std::move(resp).into_transport();
  return {std::move(*a), std::move(*b)};
}

TEST(NoiseHandshake, BothPatternsAgreeAndCarryTransportBothWays) {
  for (NoisePattern pattern : {NoisePattern::kXX, NoisePattern::kXXpsk3}) {
    Pair pair;
    Transports t = handshake(pair, pattern);
    for (int round = 0; round < 3; ++round) {
      auto up = t.initiator.encrypt(bytes_of("to host"));
      ASSERT_TRUE(up);
      EXPECT_EQ(up->size(), 7u + kNoiseTagLen);
      EXPECT_EQ(t.responder.decrypt(*up).value(), bytes_of("to host"));
      auto down = t.responder.encrypt({});
      ASSERT_TRUE(down);
      EXPECT_TRUE(t.initiator.decrypt(*down).value().empty());
    }
    EXPECT_EQ(t.initiator.sending_nonce(), 3u);
    EXPECT_EQ(t.responder.receiving_nonce(), 3u);
  }
}

TEST(NoiseHandshake, RemoteStaticKnownAfterTheMessageThatCarriesIt) {
  Pair pair;
  HandshakeState init = pair.make(NoisePattern::kXX, NoiseRole::kInitiator);
  HandshakeState resp = pair.make(NoisePattern::kXX, NoiseRole::kResponder);
  ASSERT_TRUE(resp.read_message(init.write_message({}).value()));
  EXPECT_FALSE(init.remote_static());
  ASSERT_TRUE(init.read_message(resp.write_message({}).value()));
  EXPECT_EQ(init.remote_static(), pair.resp_static.public_key);
  EXPECT_FALSE(resp.remote_static());
  ASSERT_TRUE(resp.read_message(init.write_message({}).value()));
  EXPECT_EQ(resp.remote_static(), pair.init_static.public_key);
}

TEST(NoiseHandshake, MismatchedInputsFailWhereTheyShow) {
  {
    // A different prologue (a hello changed in transit) fails the initiator's read of message 2.
    Pair pair;
    pair.resp_prologue = bytes_of("prologuE");
    HandshakeState init = pair.make(NoisePattern::kXX, NoiseRole::kInitiator);
    HandshakeState resp = pair.make(NoisePattern::kXX, NoiseRole::kResponder);
    ASSERT_TRUE(resp.read_message(init.write_message({}).value()));
    auto read = init.read_message(resp.write_message({}).value());
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().short_text(), "decryption failed");
  }
  {
    // A different pre-shared key only shows when the responder reads message 3.
    Pair pair;
    pair.resp_psk[0] ^= 1;
    HandshakeState init = pair.make(NoisePattern::kXXpsk3, NoiseRole::kInitiator);
    HandshakeState resp = pair.make(NoisePattern::kXXpsk3, NoiseRole::kResponder);
    ASSERT_TRUE(resp.read_message(init.write_message({}).value()));
    ASSERT_TRUE(init.read_message(resp.write_message({}).value()));
    auto third = init.write_message({});
    ASSERT_TRUE(third);
    EXPECT_FALSE(resp.read_message(*third));
    EXPECT_FALSE(std::move(resp).into_transport());
  }
}

TEST(NoiseHandshake, RefusesBadMessagesAndStaysFailed) {
  Pair pair;
  struct Case {
    const char* what;
    std::function<void(std::vector<std::uint8_t>&)> spoil;
    const char* error;
  };
  const std::vector<Case> cases = {
      {"bit flipped in the static key", [](auto& m) { m[40] ^= 1; }, "decryption failed"},
      {"bit flipped in the tag", [](auto& m) { m.back() ^= 0x80; }, "decryption failed"},
      {"cut short inside the static key", [](auto& m) { m.resize(50); }, "message is too short"},
      {"cut short inside the ephemeral key", [](auto& m) { m.resize(31); }, "message is too short"},
      {"low-order ephemeral key", [](auto& m) { std::fill(m.begin(), m.begin() + 32, 0); },
       "the peer's public key is of low order"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HandshakeState init = pair.make(NoisePattern::kXX, NoiseRole::kInitiator);
    HandshakeState resp = pair.make(NoisePattern::kXX, NoiseRole::kResponder);
    ASSERT_TRUE(resp.read_message(init.write_message({}).value()));
    auto second = resp.write_message({}).value();
    c.spoil(second);
    auto read = init.read_message(second);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().short_text(), c.error);
    // Nothing more may be done with a handshake that failed.
    EXPECT_FALSE(init.write_message({}));
    EXPECT_FALSE(init.read_message(second));
  }
}

TEST(NoiseHandshake, RefusesLowOrderEphemeralOnTheResponder) {
  Pair pair;
  HandshakeState resp = pair.make(NoisePattern::kXX, NoiseRole::kResponder);
  ASSERT_TRUE(resp.read_message(std::vector<std::uint8_t>(32, 0)));
  auto second = resp.write_message({});
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().short_text(), "the peer's public key is of low order");
}

TEST(NoiseHandshake, KeepsTurnsAndLimits) {
  Pair pair;
  HandshakeState init = pair.make(NoisePattern::kXX, NoiseRole::kInitiator);
  HandshakeState resp = pair.make(NoisePattern::kXX, NoiseRole::kResponder);
  EXPECT_FALSE(init.read_message(std::vector<std::uint8_t>(32, 1)));
  EXPECT_FALSE(resp.write_message({}));
  EXPECT_FALSE(std::move(resp).into_transport());

  HandshakeState fresh = pair.make(NoisePattern::kXX, NoiseRole::kInitiator);
  EXPECT_FALSE(fresh.write_message(std::vector<std::uint8_t>(kNoiseMaxMessageLen, 0)));
  // A refused payload size leaves the handshake usable.
  EXPECT_TRUE(fresh.write_message(std::vector<std::uint8_t>(1000, 0)));

  HandshakeState reader = pair.make(NoisePattern::kXX, NoiseRole::kResponder);
  EXPECT_FALSE(reader.read_message(std::vector<std::uint8_t>(kNoiseMaxMessageLen + 1, 0)));
}

TEST(NoiseHandshake, RefusesBadConfigurations) {
  const std::vector<std::uint8_t> key(32, 1), short_key(31, 1);
  NoiseHandshakeConfig config;
  config.static_secret = short_key;
  EXPECT_FALSE(HandshakeState::create(config));
  config.static_secret = key;
  EXPECT_TRUE(HandshakeState::create(config));
  config.psk = std::span<const std::uint8_t>(key);
  EXPECT_FALSE(HandshakeState::create(config));  // XX takes no psk
  config.pattern = NoisePattern::kXXpsk3;
  EXPECT_TRUE(HandshakeState::create(config));
  config.psk = std::span<const std::uint8_t>(short_key);
  EXPECT_FALSE(HandshakeState::create(config));
  config.psk.reset();
  EXPECT_FALSE(HandshakeState::create(config));  // XXpsk3 needs one
}

TEST(NoiseTransport, NoncesAreNeverReused) {
  Pair pair;
  Transports t = handshake(pair, NoisePattern::kXX);

  // A message that fails to decrypt does not move the receiving nonce on.
  auto first = t.initiator.encrypt(bytes_of("one")).value();
  auto spoiled = first;
  spoiled[0] ^= 1;
  EXPECT_FALSE(t.responder.decrypt(spoiled));
  EXPECT_EQ(t.responder.receiving_nonce(), 0u);
  EXPECT_EQ(t.responder.decrypt(first).value(), bytes_of("one"));
  // A replayed message is refused: its nonce is spent.
  EXPECT_FALSE(t.responder.decrypt(first));

  // The last nonce, 2^64 - 1, is never used.
  t.initiator.set_nonces(CipherState::kMaxNonce - 1, 0);
  t.responder.set_nonces(0, CipherState::kMaxNonce - 1);
  auto last = t.initiator.encrypt(bytes_of("last"));
  ASSERT_TRUE(last);
  EXPECT_EQ(t.responder.decrypt(*last).value(), bytes_of("last"));
  auto beyond = t.initiator.encrypt(bytes_of("beyond"));
  ASSERT_FALSE(beyond);
  EXPECT_EQ(beyond.error().short_text(), "nonce exhausted");
  EXPECT_FALSE(t.responder.decrypt(*last));
}

TEST(NoiseTransport, HoldsMessagesToTheNoiseLimit) {
  Pair pair;
  Transports t = handshake(pair, NoisePattern::kXX);
  const std::vector<std::uint8_t> largest(TransportState::kMaxPlaintextLen, 0x5A);
  auto sealed = t.initiator.encrypt(largest);
  ASSERT_TRUE(sealed);
  EXPECT_EQ(sealed->size(), kNoiseMaxMessageLen);
  EXPECT_EQ(t.responder.decrypt(*sealed).value(), largest);
  EXPECT_FALSE(t.initiator.encrypt(std::vector<std::uint8_t>(largest.size() + 1)));
  EXPECT_EQ(t.initiator.sending_nonce(), 1u);
  EXPECT_FALSE(t.responder.decrypt(std::vector<std::uint8_t>(kNoiseMaxMessageLen + 1)));
  EXPECT_FALSE(t.responder.decrypt(std::vector<std::uint8_t>(kNoiseTagLen - 1)));
}

}  // namespace
}  // namespace zk::net
