// Relayed sessions end to end: a controller asks the test server for a session, the server
// offers it to the agent's connection, and both sides meet on the server's relay for the
// handshake; the host's session runner receives the accepted peer, or the session engine serves
// it.
#include "agent_fixture.hpp"
#include "zk/client/api_client.hpp"
#include "zk/client/api_requests.hpp"
#include "zk/net/carrier_relay.hpp"
#include "zk/net/secure_connect.hpp"
#include "zk/net/websocket.hpp"
#include "zk/proto/handshake_error.hpp"
#include "zk/proto/messages.hpp"
#include "zorvik/host/session/host_session.hpp"
#include "zorvik/host/session/session_seams.hpp"

namespace zorvik::host::agent::testing {
namespace {

using zk::net::secure::ConnectedHost;

struct Controller {
  settings::DeviceKeys keys = settings::DeviceKeys::generate();
  std::optional<std::string> token;
};

// The controller's side: the session request, the relay and the handshake.
asio::awaitable<zk::Result<ConnectedHost>> dial(std::string server_url, Controller controller,
                                                std::string device,
                                                std::optional<std::string> password) {
  auto api = zk::client::ApiClient::create(server_url, controller.token);
  if (!api) co_return zk::fail(std::move(api.error()));
  const zk::client::SessionRequest request{device, controller.keys.noise_public,
                                           password.has_value(), std::nullopt};
  auto reply = co_await api->call_json<zk::client::SessionCreateResponse>(
      "POST", controller.token ? "/api/sessions" : "/api/quick/sessions", request);
  if (!reply) co_return zk::fail(std::move(reply.error()));
  const std::string url = zk::net::relay_url(api->base_url(), reply->relay_path, reply->relay_url);
  auto ws = co_await zk::net::carrier::connect_websocket(url);
  if (!ws) co_return zk::fail(std::move(ws.error()));
  zk::net::Carrier carrier = zk::net::relay_carrier(std::move(*ws));
  auto secret = zk::base::decode_base64(controller.keys.noise_secret).value();
  zk::net::SecretKey key(std::span<const std::uint8_t, 32>(secret.data(), 32));
  zk::net::secure::ConnectCredential credential =
      reply->ticket
          ? zk::net::secure::ConnectCredential(zk::net::secure::TicketCredential(*reply->ticket))
          : zk::net::secure::ConnectCredential(
                zk::net::secure::PasswordCredential(password.value_or("")));
  std::optional<std::vector<std::uint8_t>> host_key =
      zk::base::decode_base64(reply->device_noise_key).value();
  co_return co_await zk::net::secure::connect(std::move(carrier), std::string("Ana"),
                                              std::move(key), std::move(credential),
                                              std::move(host_key));
}

bool wrong_password(const zk::Result<ConnectedHost>& r) {
  if (r) return false;
  const auto* kind = zk::proto::find_handshake_error(r.error());
  return kind && kind->is<zk::proto::HandshakeError::WrongPassword>();
}

class RelayedSession : public AgentFixture {
 protected:
  void SetUp() override {
    make_host();
    agent = std::make_unique<zk::testsupport::AsyncRunner::Handle<zk::Status>>(connect());
    ASSERT_TRUE(status_is("online"));
  }
  void TearDown() override {
    server->close_device();
    (void)agent->get();
  }

  zk::testsupport::AsyncRunner::Handle<zk::Result<ConnectedHost>> start_dial(
      std::optional<std::string> password, Controller controller = {}) {
    return runner.start(
        dial(server->url(), std::move(controller), "22A 44B 32X 60Z", std::move(password)));
  }
  std::size_t ended_with(const zk::testsupport::LogCapture& log, const std::string& text) const {
    return log.matching(" INFO zorvik::host::agent: relayed session with " + text).size();
  }
  std::size_t accepted() {
    std::lock_guard lock(sessions_mutex);
    return sessions.size();
  }

  std::unique_ptr<zk::testsupport::AsyncRunner::Handle<zk::Status>> agent;
};

TEST_F(RelayedSession, AGuestWithThePasswordReachesTheHostThroughTheRelay) {
  zk::testsupport::LogCapture log;
  auto connected = start_dial(host->status().otp).get();
  ASSERT_TRUE(connected) << connected.error().chained_text();
  EXPECT_EQ(connected->host_hello.device_name, "pc-1");
  ASSERT_TRUE(server->wait_until([&] { return accepted() == 1; }));
  {
    std::lock_guard lock(sessions_mutex);
    EXPECT_EQ(sessions[0].peer, "Ana");
    EXPECT_EQ(sessions[0].via, "via server (guest)");
    EXPECT_EQ(sessions[0].auth, zk::net::secure::PeerAuth::Kind::Password);
  }
  EXPECT_EQ(server->relay_arrivals("/relay/s1/host"), 1U);
  EXPECT_EQ(server->relay_arrivals("/relay/s1/controller"), 1U);
  EXPECT_EQ(log.matching(" INFO zorvik::host::agent: session offer from guest (Password)").size(),
            1U);
  // A session that ends well leaves no line of its own.
  EXPECT_EQ(ended_with(log, "guest"), 0U);
}

TEST_F(RelayedSession, ATicketNeedsNoPassword) {
  server->add_account("account-token", "dana");
  Controller controller;
  controller.token = "account-token";
  auto connected = start_dial(std::nullopt, controller).get();
  ASSERT_TRUE(connected) << connected.error().chained_text();
  ASSERT_TRUE(server->wait_until([&] { return accepted() == 1; }));
  std::lock_guard lock(sessions_mutex);
  EXPECT_EQ(sessions[0].via, "via server (dana)");
  EXPECT_EQ(sessions[0].auth, zk::net::secure::PeerAuth::Kind::Ticket);
}

TEST_F(RelayedSession, FiveWrongPasswordsShutThePasswordDoorForAMinute) {
  zk::testsupport::LogCapture log;
  for (std::size_t i = 1; i <= 5; ++i) {
    EXPECT_TRUE(wrong_password(start_dial("wrong one").get())) << i;
    ASSERT_TRUE(
        server->wait_until([&] { return ended_with(log, "guest ended: wrong password") == i; }));
    clock->advance(50s);
  }
  // Refused without a password being checked, the right one included: each reads why at once,
  // where it would otherwise wait for a host that never comes.
  const std::string why =
      "connection rejected: This computer takes no passwords through the server for now: too "
      "many wrong ones came in the last minute. Try again in a minute.";
  for (const std::string& password : {std::string("wrong one"), host->status().otp}) {
    auto refused = start_dial(password).get();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().chained_text(), why);
  }
  ASSERT_TRUE(server->wait_until([&] {
    return ended_with(log,
                      "guest ended: too many wrong passwords through the server in the last "
                      "minute; refusing for now") == 2;
  }));
  EXPECT_EQ(server->relay_arrivals("/relay/s6/host"), 1U);
  // Nothing was checked, so nothing more was counted.
  EXPECT_EQ(ended_with(log, "guest ended: wrong password"), 5U);

  // Tickets still pass.
  server->add_account("account-token", "dana");
  Controller with_account;
  with_account.token = "account-token";
  auto ticket = start_dial(std::nullopt, with_account).get();
  EXPECT_TRUE(ticket) << ticket.error().chained_text();

  // A minute after the last wrong password, the password works again.
  clock->advance(10s);
  auto later = start_dial(host->status().otp).get();
  EXPECT_TRUE(later) << later.error().chained_text();
  EXPECT_TRUE(server->wait_until([&] { return accepted() == 2; }));
}

TEST_F(RelayedSession, ConcurrentGuessesReachAtMostFiveHandshakes) {
  zk::testsupport::LogCapture log;
  std::vector<zk::testsupport::AsyncRunner::Handle<zk::Result<ConnectedHost>>> guesses;
  for (int i = 0; i < 6; ++i)
    guesses.push_back(start_dial(fmt::format("guess {}", i)));
  ASSERT_TRUE(server->wait_until([&] { return ended_with(log, "guest ended: ") == 6; }));
  // Each guess is answered: at most five are checked, the others are told why not.
  std::size_t wrong = 0;
  for (auto& guess : guesses) {
    auto result = guess.get();
    ASSERT_FALSE(result);
    if (wrong_password(result)) {
      ++wrong;
    } else {
      EXPECT_TRUE(result.error().chained_text().starts_with("connection rejected: This computer "))
          << result.error().chained_text();
    }
  }
  EXPECT_GE(wrong, 1U);
  EXPECT_LE(wrong, 5U);
  EXPECT_LE(ended_with(log, "guest ended: wrong password"), 5U);
  EXPECT_EQ(
      ended_with(log, "guest ended: wrong password") + ended_with(log, "guest ended: too many"),
      6U);
}

TEST_F(RelayedSession, AControllerThatNeverAnswersTimesOutUncounted) {
  zk::testsupport::LogCapture log;
  // The session is asked for, but nobody dials the relay.
  auto api = zk::client::ApiClient::create(server->url(), std::nullopt).value();
  const zk::client::SessionRequest request{"22A44B32X60Z", Controller{}.keys.noise_public, true,
                                           std::nullopt};
  auto reply = runner.run(
      api.call_json<zk::client::SessionCreateResponse>("POST", "/api/quick/sessions", request));
  ASSERT_TRUE(reply) << reply.error().chained_text();
  ASSERT_TRUE(server->wait_until([&] { return server->relay_arrivals("/relay/s1/host") == 1; }));
  ASSERT_TRUE(clock->wait_for_deadline(clock->now() + kRelayHandshakeLimit));
  clock->advance(kRelayHandshakeLimit);
  ASSERT_TRUE(
      server->wait_until([&] { return ended_with(log, "guest ended: handshake timed out") == 1; }));
  EXPECT_FALSE(host->too_many_failures(relayed_address()));
}

// Quick sessions asked for and never dialled hold their handshakes until the limit; the relayed
// door's own cap of five leaves the person with the password room beside four of them.
TEST_F(RelayedSession, StalledQuickSessionsLeaveRoomForThePasswordHolder) {
  zk::testsupport::LogCapture log;
  auto api = zk::client::ApiClient::create(server->url(), std::nullopt).value();
  for (int i = 1; i < static_cast<int>(kRelayedPasswordHandshakes); ++i) {
    const zk::client::SessionRequest request{"22A44B32X60Z", Controller{}.keys.noise_public, true,
                                             std::nullopt};
    auto reply = runner.run(
        api.call_json<zk::client::SessionCreateResponse>("POST", "/api/quick/sessions", request));
    ASSERT_TRUE(reply) << reply.error().chained_text();
    const std::string path = fmt::format("/relay/s{}/host", i);
    ASSERT_TRUE(server->wait_until([&] { return server->relay_arrivals(path) == 1; })) << path;
  }
  auto connected = start_dial(host->status().otp).get();
  ASSERT_TRUE(connected) << connected.error().chained_text();
  ASSERT_TRUE(server->wait_until([&] { return accepted() == 1; }));
  EXPECT_EQ(ended_with(log, "guest ended: too many"), 0U);
}

TEST_F(RelayedSession, AnOfferOnAKeyThatDoesNotDecodeFailsAtOnce) {
  zk::testsupport::LogCapture log;
  settings::ServerLink link = *config.server;
  link.server_key = "not a key";
  RelayedOffer offer{"s-9", "/relay/s-9/host", std::nullopt, "eve", AuthKind::Password, nullptr};
  auto ended = runner.run(on_strand(relay_and_serve(host, link, offer)));
  ASSERT_FALSE(ended);
  EXPECT_NE(ended.error().chained_text().find("invalid base64"), std::string::npos)
      << ended.error().chained_text();
  EXPECT_EQ(server->relay_arrivals("/relay/s-9/host"), 0U);
}

// The session engine itself, on a host that offers a terminal, so that no screen is needed: the
// controller learns about the host first, and the session registers with the server's route.
class RelayedEngineSession : public RelayedSession {
 protected:
  void SetUp() override {
    session::SessionSeams parts;
    parts.console_user_signed_in = [] { return true; };
    parts.login_screen_enabled = [] { return false; };
    parts.system_summary = test_summary;
    engine = [this, real = session::session_runner(std::move(parts))](
                 std::shared_ptr<Host> h, zk::net::secure::AcceptedPeer peer,
                 std::string via) -> asio::awaitable<zk::Status> {
      {
        std::lock_guard lock(sessions_mutex);
        sessions.push_back({peer.peer_name, via, peer.auth.kind});
      }
      co_return co_await real(std::move(h), std::move(peer), std::move(via));
    };
    make_host(zk::proto::DeviceKind::Terminal);
    agent = std::make_unique<zk::testsupport::AsyncRunner::Handle<zk::Status>>(connect());
    ASSERT_TRUE(status_is("online"));
  }
};

TEST_F(RelayedEngineSession, TheControllerGetsTheHostInfoFirst) {
  zk::testsupport::LogCapture log;
  auto connected = start_dial(host->status().otp).get();
  ASSERT_TRUE(connected) << connected.error().chained_text();
  auto receive = [&]() -> std::optional<zk::proto::HostToController> {
    auto bytes = runner.run(connected->channel.receiver.recv_bytes());
    if (!bytes) return std::nullopt;
    auto message = zk::proto::decode_host_to_controller(*bytes);
    if (!message) return std::nullopt;
    return std::move(*message);
  };
  namespace tc = zk::proto::to_controller;
  const auto first = receive();
  ASSERT_TRUE(first);
  ASSERT_TRUE(std::holds_alternative<tc::HostInfo>(*first)) << first->index();
  EXPECT_EQ(std::get<tc::HostInfo>(*first).name, "pc-1");
  const auto second = receive();
  ASSERT_TRUE(second);
  ASSERT_TRUE(std::holds_alternative<tc::SessionKind>(*second));
  EXPECT_EQ(std::get<tc::SessionKind>(*second).kind, zk::proto::DeviceKind::Terminal);
  {
    std::lock_guard lock(sessions_mutex);
    ASSERT_EQ(sessions.size(), 1U);
    EXPECT_EQ(sessions[0].via, "via server (guest)");
  }
  // The terminal is refused with a notice and the session ends well, after its last words had
  // their time: no line of its own.
  if (connected->level == zk::proto::AccessLevel::View) {
    ASSERT_TRUE(clock->wait_for_deadline(clock->now() + 1s));
    clock->advance(1s);
  }
  ASSERT_TRUE(clock->wait_for_deadline(clock->now() + session::kFinalSendTime));
  clock->advance(session::kFinalSendTime);
  ASSERT_TRUE(server->wait_until([&] { return host->status().sessions.empty(); }));
  EXPECT_EQ(ended_with(log, "guest"), 0U);
}

}  // namespace
}  // namespace zorvik::host::agent::testing
