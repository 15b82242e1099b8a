// The published cacophony vectors for both patterns: fixed keys, so every message and the
// handshake hash must come out byte for byte, handshake and transport alike.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>

#include "test_bytes.hpp"
#include "zk/net/noise_handshake.hpp"

namespace zk::net {
namespace {

using testing::hex;
using testing::to_hex;

// The published vectors, kept beside the tests; none when the file cannot be read, after a
// failure that names it.
std::optional<nlohmann::json> load_vectors() {
  const std::string path = std::string(ZK_SOURCE_DIR) + "/net/tests/fixtures/cacophony-xx.json";
  std::ifstream in(path);
  if (!in) {
    ADD_FAILURE() << "The Noise test vectors " << path << " cannot be read: the file is missing.";
    return std::nullopt;
  }
  std::stringstream text;
  text << in.rdbuf();
  return nlohmann::json::parse(text.str());
}

struct Side {
  std::vector<std::uint8_t> prologue, static_secret, ephemeral, psk;
};

HandshakeState make_side(const nlohmann::json& v, NoiseRole role, const std::string& prefix,
                         Side& keep) {
  keep.prologue = hex(v.at(prefix + "_prologue").get<std::string>());
  keep.static_secret = hex(v.at(prefix + "_static").get<std::string>());
  keep.ephemeral = hex(v.at(prefix + "_ephemeral").get<std::string>());
  NoiseHandshakeConfig config;
  config.role = role;
  config.prologue = keep.prologue;
  config.static_secret = keep.static_secret;
  config.ephemeral_secret = std::span<const std::uint8_t>(keep.ephemeral);
  if (v.contains(prefix + "_psks")) {
    keep.psk = hex(v.at(prefix + "_psks").at(0).get<std::string>());
    config.pattern = NoisePattern::kXXpsk3;
    config.psk = std::span<const std::uint8_t>(keep.psk);
  }
  auto state = HandshakeState::create(config);
  if (!state) ADD_FAILURE() << state.error().chained_text();
  return std::move(*state);
}

TEST(NoiseVectors, ReproduceCacophonyByteForByte) {
  const auto vectors = load_vectors();
  ASSERT_TRUE(vectors);
  const nlohmann::json& doc = *vectors;
  ASSERT_EQ(doc.at("vectors").size(), 2u);
  for (const auto& v : doc.at("vectors")) {
    const std::string name = v.at("protocol_name").get<std::string>();
    SCOPED_TRACE(name);
    Side init_keys, resp_keys;
    HandshakeState initiator = make_side(v, NoiseRole::kInitiator, "init", init_keys);
    HandshakeState responder = make_side(v, NoiseRole::kResponder, "resp", resp_keys);
    EXPECT_EQ(name == kNoiseXxPsk3Name, v.contains("init_psks"));

    const auto& messages = v.at("messages");
    ASSERT_GE(messages.size(), 4u);
    std::optional<TransportState> init_transport, resp_transport;
    for (std::size_t i = 0; i < messages.size(); ++i) {
      SCOPED_TRACE(i);
      const auto payload = hex(messages[i].at("payload").get<std::string>());
      const std::string ciphertext = messages[i].at("ciphertext").get<std::string>();
      // Messages alternate, the initiator first, through the handshake and after it.
      const bool from_initiator = i % 2 == 0;
      if (i < 3) {
        HandshakeState& writer = from_initiator ? initiator : responder;
        HandshakeState& reader = from_initiator ? responder : initiator;
        auto sent = writer.write_message(payload);
        ASSERT_TRUE(sent) << sent.error().chained_text();
        EXPECT_EQ(to_hex(*sent), ciphertext);
        auto received = reader.read_message(*sent);
        ASSERT_TRUE(received) << received.error().chained_text();
        EXPECT_EQ(*received, payload);
        if (i == 2) {
          EXPECT_EQ(to_hex(initiator.handshake_hash()), v.at("handshake_hash").get<std::string>());
          EXPECT_EQ(to_hex(responder.handshake_hash()), v.at("handshake_hash").get<std::string>());
          ASSERT_TRUE(initiator.remote_static() && responder.remote_static());
          auto public_of = [](const std::vector<std::uint8_t>& secret) {
            return x25519_keypair_from_secret(std::span<const std::uint8_t, 32>(secret.data(), 32))
                .public_key;
          };
          EXPECT_EQ(*initiator.remote_static(), public_of(resp_keys.static_secret));
          EXPECT_EQ(*responder.remote_static(), public_of(init_keys.static_secret));
          auto a = std::move(initiator).into_transport();
          auto b = std::move(responder).into_transport();
          ASSERT_TRUE(a && b);
          init_transport.emplace(std::move(*a));
          resp_transport.emplace(std::move(*b));
        }
      } else {
        TransportState& writer = from_initiator ? *init_transport : *resp_transport;
        TransportState& reader = from_initiator ? *resp_transport : *init_transport;
        auto sent = writer.encrypt(payload);
        ASSERT_TRUE(sent) << sent.error().chained_text();
        EXPECT_EQ(to_hex(*sent), ciphertext);
        auto received = reader.decrypt(*sent);
        ASSERT_TRUE(received) << received.error().chained_text();
        EXPECT_EQ(*received, payload);
      }
    }
  }
}

}  // namespace
}  // namespace zk::net
