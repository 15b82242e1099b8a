// Relayed sessions: a loopback API server that answers the session request, the test relay,
// and a host side that joins the relay and runs its handshake.
#include <gtest/gtest.h>

#include "session_fixture.hpp"
#include "zk/base/base64.hpp"
#include "zk/client/api_client.hpp"
#include "zk/client/device_proof.hpp"
#include "zk/net/carrier_relay.hpp"
#include "zk/net/cert_pinning.hpp"
#include "zk/net/labels.hpp"
#include "zk/net/signature.hpp"
#include "zk/net/ticket.hpp"
#include "zk/net/websocket.hpp"
#include "zk/proto/codec.hpp"
#include "zk/testsupport/api_test_server.hpp"
#include "zk/testsupport/async_runner.hpp"
#include "zk/testsupport/test_certificate.hpp"
#include "zk/testsupport/test_relay.hpp"

namespace zk::client {
namespace {

using namespace testing;
using testsupport::ApiTestServer;
using testsupport::AsyncRunner;
using testsupport::TestRelay;

constexpr const char* kDevice = "22A44B32X60Z";
constexpr const char* kSession = "s1";

std::array<std::uint8_t, 32> seed(std::uint8_t fill) {
  std::array<std::uint8_t, 32> s{};
  s.fill(fill);
  return s;
}

const net::SigningKey& server_key() {
  static const net::SigningKey key{std::span<const std::uint8_t, 32>(seed(3))};
  return key;
}

nlohmann::json bytes_json(const std::vector<std::uint8_t>& bytes) {
  return nlohmann::json(bytes);
}

nlohmann::json ticket_for(const Identity& controller) {
  net::TicketClaims claims{kSession,
                           kDevice,
                           "helper@example.org",
                           proto::AccessLevel::Manage,
                           controller.noise_public,
                           net::system_unix_seconds() + 3600};
  std::vector<std::uint8_t> body = proto::encode(claims);
  std::vector<std::uint8_t> message(net::kTicketLabel.begin(), net::kTicketLabel.end());
  message.insert(message.end(), body.begin(), body.end());
  const auto signature = server_key().sign(message);
  return {{"body", bytes_json(body)},
          {"signature", bytes_json({signature.begin(), signature.end()})}};
}

std::string host_key_text() {
  return base::base64_encode(public_of(key_of(0x11)));
}

// The reply of the session request; the test changes what it needs.
nlohmann::json session_reply(const TestRelay& relay) {
  return {{"session_id", kSession},
          {"relay_path", "/relay/s1"},
          {"relay_url", relay.url("/relay/s1")},
          {"ticket", nullptr},
          {"device_noise_key", host_key_text()},
          {"device_name", "front-desk"},
          {"numeric_id", "123 456 789"}};
}

net::secure::HostHandshakeConfig ticket_host() {
  auto config = password_host();
  config.slot_keys.clear();
  config.ticket_check = net::secure::TicketCheck{
      kDevice, std::string(kSession), server_key().verifying_key(), net::system_unix_seconds};
  return config;
}

// The host joins the relay and answers one controller; kept until the controller goes.
asio::awaitable<Result<net::secure::AcceptedPeer>> relay_host(
    std::string url, net::secure::HostHandshakeConfig config) {
  auto ws = co_await net::carrier::connect_websocket(url);
  if (!ws) co_return fail(std::move(ws.error()));
  auto carrier = net::relay_carrier(std::move(*ws));
  auto peer = co_await net::secure::accept(std::move(carrier), std::move(config));
  if (!peer) co_return peer;
  while (co_await next_from_controller(peer->channel.receiver)) {
  }
  co_return peer;
}

struct Relayed {
  AsyncRunner runner;
  TestRelay relay{TestRelay::Options{}};
  nlohmann::json reply = session_reply(relay);
  ApiTestServer api{ApiTestServer::Options{}, [this](const ApiTestServer::Request&) {
                      return ApiTestServer::Response::json(reply);
                    }};
  WindowProbe window;
  std::shared_ptr<FakeEnvironment> environment = std::make_shared<FakeEnvironment>();
  std::optional<ClientSession> session;

  void start(Route route, Identity identity = test_identity(), SessionOptions options = {}) {
    session = start_client_session(runner.executor(), std::move(route), std::move(identity),
                                   environment, window.wake(), std::move(options));
  }
  template <class E>
  std::optional<E> wait_for() {
    return window.wait_for<E>(*session->shared);
  }
  std::optional<std::string> end_reason() {
    auto ended = wait_for<events::Ended>();
    EXPECT_TRUE(ended);
    return ended ? ended->reason : std::optional<std::string>("no end");
  }
};

TEST(RelayedSession, APublicRelayWithoutAPasswordAsksForOneAndSendsNothing) {
  Relayed t;
  t.start(routes::PublicRelay{t.api.url(), kDevice, std::nullopt});
  EXPECT_EQ(t.end_reason(), std::nullopt);
  EXPECT_EQ(t.window.tags(), (std::vector<std::size_t>{16, 20}));
  EXPECT_TRUE(t.api.requests().empty());
  EXPECT_TRUE(t.relay.requests().empty());
}

TEST(RelayedSession, TheServerAskedOnceWithoutTicketOrPasswordLeadsToThePrompt) {
  Relayed t;
  t.start(routes::Server{t.api.url(), "acc0unt", "helper", kDevice, std::nullopt});
  EXPECT_EQ(t.end_reason(), std::nullopt);
  EXPECT_EQ(t.window.tags(), (std::vector<std::size_t>{16, 20}));
  const auto requests = t.api.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/api/sessions");
  EXPECT_EQ(requests[0].headers.at("authorization"), "Bearer acc0unt");
  EXPECT_EQ(requests[0].json()["password"], false);
  EXPECT_TRUE(requests[0].json()["controller_device"].is_null());
  EXPECT_EQ(requests[0].json()["controller_static"],
            base::base64_encode(test_identity().noise_public));
  EXPECT_TRUE(t.relay.requests().empty());
}

TEST(RelayedSession, APasswordThroughThePublicRelay) {
  Relayed t;
  auto host = t.runner.start(relay_host(t.relay.url("/relay/s1"), password_host()));
  t.start(routes::PublicRelay{t.api.url(), kDevice, kPassword});
  auto connected = t.wait_for<events::Connected>();
  ASSERT_TRUE(connected);
  EXPECT_EQ(connected->access, proto::AccessLevel::Control);
  const auto requests = t.api.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/api/quick/sessions");
  EXPECT_EQ(requests[0].headers.count("authorization"), 0u);
  EXPECT_EQ(requests[0].json()["password"], true);
  t.session->stop->notify();
  EXPECT_EQ(t.end_reason(), std::nullopt);
  auto peer = host.get();
  ASSERT_TRUE(peer);
  EXPECT_EQ(peer->auth, net::secure::PeerAuth::password(0));
}

TEST(RelayedSession, ATicketBeatsAPassword) {
  Relayed t;
  t.reply["ticket"] = ticket_for(test_identity());
  auto host = t.runner.start(relay_host(t.relay.url("/relay/s1"), ticket_host()));
  t.start(routes::Server{t.api.url(), "acc0unt", "helper", kDevice, "not the password"});
  auto connected = t.wait_for<events::Connected>();
  ASSERT_TRUE(connected);
  EXPECT_EQ(connected->access, proto::AccessLevel::Manage);
  EXPECT_EQ(t.api.requests().at(0).json()["password"], true);
  t.session->stop->notify();
  EXPECT_EQ(t.end_reason(), std::nullopt);
  auto peer = host.get();
  ASSERT_TRUE(peer);
  EXPECT_EQ(peer->auth, net::secure::PeerAuth::ticket());
}

TEST(RelayedSession, AServerWithACertificateOfItsOwnOnceTheUserTrustsIt) {
  auto certificate = testsupport::make_test_certificate();
  ASSERT_FALSE(certificate->der.empty());
  const std::string fingerprint = certificate->openssl_fingerprint();
  ASSERT_FALSE(fingerprint.empty());
  AsyncRunner runner;
  TestRelay relay({certificate->certificate.string(), certificate->key.string()});
  nlohmann::json reply = session_reply(relay);
  ApiTestServer api(
      {certificate->certificate.string(), certificate->key.string()},
      [&](const ApiTestServer::Request&) { return ApiTestServer::Response::json(reply); });
  ASSERT_TRUE(api.url().starts_with("https://"));
  ASSERT_TRUE(relay.url("/relay/s1").starts_with("wss://"));
  auto environment = std::make_shared<FakeEnvironment>();
  const Route route = routes::Server{api.url(), "acc0unt", "helper", kDevice, kPassword};

  // Not trusted yet: the window is told which fingerprint to trust.
  {
    WindowProbe window;
    auto session =
        start_client_session(runner.executor(), route, test_identity(), environment, window.wake());
    auto ended = window.wait_for<events::Ended>(*session.shared);
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->reason, (UntrustedCertificate{"127.0.0.1", fingerprint}.message()));
    EXPECT_TRUE(api.requests().empty());
    EXPECT_TRUE(relay.requests().empty());
  }

  // Trusted: the request and the relay's wss both go through.
  net::trust_certificate("127.0.0.1", fingerprint);
  auto host = runner.start(relay_host(relay.url("/relay/s1"), password_host()));
  WindowProbe window;
  auto session =
      start_client_session(runner.executor(), route, test_identity(), environment, window.wake());
  auto connected = window.wait_for<events::Connected>(*session.shared);
  ASSERT_TRUE(connected);
  ASSERT_EQ(api.requests().size(), 1u);
  EXPECT_EQ(api.requests()[0].headers.at("authorization"), "Bearer acc0unt");
  session.stop->notify();
  auto ended = window.wait_for<events::Ended>(*session.shared);
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->reason, std::nullopt);
  auto peer = host.get();
  ASSERT_TRUE(peer) << peer.error().chained_text();
  EXPECT_EQ(peer->auth, net::secure::PeerAuth::password(0));
}

TEST(RelayedSession, TheRegisteredHostKeyMustMatchEvenWithATicket) {
  Relayed t;
  t.reply["ticket"] = ticket_for(test_identity());
  t.reply["device_noise_key"] = base::base64_encode(public_of(key_of(0x44)));
  auto host = t.runner.start(relay_host(t.relay.url("/relay/s1"), ticket_host()));
  t.start(routes::Server{t.api.url(), "acc0unt", "helper", kDevice, std::nullopt});
  EXPECT_EQ(t.end_reason(), "remote device key does not match the key registered with the server");
  EXPECT_FALSE(host.get());
}

TEST(RelayedSession, AKeyThatIsNotBase64EndsTheAttemptBeforeAnyFrame) {
  Relayed t;
  t.reply["device_noise_key"] = "not base64!";
  t.start(routes::PublicRelay{t.api.url(), kDevice, kPassword});
  auto reason = t.end_reason();
  ASSERT_TRUE(reason);
  EXPECT_TRUE(reason->starts_with("invalid base64: ")) << *reason;
  EXPECT_TRUE(t.relay.requests().empty());
}

TEST(RelayedSession, ARelayUrlThatIsNoWebSocketUrlIsIgnored) {
  Relayed t;
  t.reply["relay_url"] = "https://relay.invalid/relay/s1";
  t.start(routes::PublicRelay{t.api.url(), kDevice, kPassword});
  auto reason = t.end_reason();
  ASSERT_TRUE(reason);
  const std::string built = "ws://127.0.0.1:" + std::to_string(t.api.port()) + "/relay/s1";
  EXPECT_TRUE(reason->starts_with("websocket connect to " + built + ": ")) << *reason;
  // The upgrade went to the API server's own address.
  ASSERT_EQ(t.api.requests().size(), 2u);
  EXPECT_EQ(t.api.requests()[1].target, "/relay/s1");
}

TEST(RelayedSession, AProofGoesOnlyToTheServerThisComputerIsEnrolledWith) {
  auto clock = std::make_shared<ManualClock>();
  SessionOptions options;
  options.clock = clock;
  const std::string identity_secret = base::base64_encode(seed(9));
  struct Case {
    std::string enrolled_at;
    bool proof;
  };
  Relayed probe;
  std::string upper = probe.api.url();
  std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
  const Case cases[] = {
      {upper + "//", true},
      {probe.api.url().substr(std::string("http://").size()), false},
      {"https://elsewhere.example", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.enrolled_at);
    Identity identity = test_identity();
    identity.enrolment =
        Enrolment{c.enrolled_at, "11B22C33D44E", identity_secret, "987", "c2VydmVy"};
    WindowProbe window;
    auto session = start_client_session(
        probe.runner.executor(), routes::Server{probe.api.url(), "t", "u", kDevice, std::nullopt},
        std::move(identity), probe.environment, window.wake(), options);
    ASSERT_TRUE(window.wait_for<events::Ended>(*session.shared));
    const auto body = probe.api.requests().back().json();
    if (!c.proof) {
      EXPECT_TRUE(body["controller_device"].is_null());
      continue;
    }
    const auto& proof = body["controller_device"];
    ASSERT_TRUE(proof.is_object());
    EXPECT_EQ(proof["device_id"], "11B22C33D44E");
    EXPECT_EQ(proof["timestamp"], clock->unix_seconds());
    const std::string statement =
        "zorvik-device-proof:|11B22C33D44E|22A44B32X60Z|" + std::to_string(clock->unix_seconds());
    EXPECT_EQ(device_proof_statement("11B22C33D44E", kDevice, clock->unix_seconds()), statement);
    const net::SigningKey signer{std::span<const std::uint8_t, 32>(seed(9))};
    EXPECT_TRUE(net::verify_signature_base64(
        signer.verifying_key(),
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(statement.data()),
                                      statement.size()),
        proof["signature"].get<std::string>()));
  }
}

// Joins the relay, says so, and stays silent until the controller goes.
asio::awaitable<bool> mute_relay_host(std::string url, std::shared_ptr<std::atomic<bool>> joined) {
  auto ws = co_await net::carrier::connect_websocket(url);
  if (!ws) co_return false;
  joined->store(true);
  auto carrier = net::relay_carrier(std::move(*ws));
  while (co_await net::Carrier::read_frame(*carrier.reader)) {
  }
  co_return true;
}

TEST(RelayedSession, AHostThatNeverAnswersTheHandshakeIsGivenUpAfter45Seconds) {
  Relayed t;
  auto clock = std::make_shared<ManualClock>();
  SessionOptions options;
  options.clock = clock;
  auto joined = std::make_shared<std::atomic<bool>>(false);
  auto host = t.runner.start(mute_relay_host(t.relay.url("/relay/s1"), joined));
  t.start(routes::PublicRelay{t.api.url(), kDevice, kPassword}, test_identity(), options);
  ASSERT_TRUE(eventually([&] {
    auto waits = clock->waits();
    return std::find(waits.begin(), waits.end(), std::chrono::seconds(45)) != waits.end();
  }));
  // The relay pairs the two only when both have come: a controller gone before the host joined
  // would leave the host waiting for ever.
  ASSERT_TRUE(eventually([&] { return joined->load(); }));
  clock->advance(44s);
  EXPECT_TRUE(t.session->shared->events.lock()->empty());
  clock->advance(1s);
  EXPECT_EQ(t.end_reason(), "the remote device did not answer (is it online?)");
  EXPECT_TRUE(host.get());
}

TEST(RelayedSession, ClosingWhileTheServerOrTheRelayIsSilentEndsAtOnce) {
  // Well below the 20 s the request and the relay's opening would otherwise be allowed.
  constexpr auto kPrompt = std::chrono::seconds(10);
  auto clock = std::make_shared<ManualClock>();
  SessionOptions options;
  options.clock = clock;
  {
    Relayed t;
    ApiTestServer silent(ApiTestServer::Options{}, [](const ApiTestServer::Request&) {
      ApiTestServer::Response r;
      r.silent = true;
      return r;
    });
    t.start(routes::PublicRelay{silent.url(), kDevice, kPassword}, test_identity(), options);
    ASSERT_TRUE(eventually([&] { return !silent.requests().empty(); }));
    t.session->stop->notify();
    auto ended = t.window.wait_for<events::Ended>(*t.session->shared, kPrompt);
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->reason, std::nullopt);
  }
  {
    Relayed t;
    // A relay that takes the connection and never answers the upgrade.
    TcpHost mute(t.runner.executor());
    t.reply["relay_url"] = "ws://" + mute.address() + "/relay/s1";
    auto socket = t.runner.start(mute.accept_mute());
    t.start(routes::PublicRelay{t.api.url(), kDevice, kPassword}, test_identity(), options);
    auto held = socket.get();
    t.session->stop->notify();
    auto ended = t.window.wait_for<events::Ended>(*t.session->shared, kPrompt);
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->reason, std::nullopt);
  }
}

}  // namespace
}  // namespace zk::client
