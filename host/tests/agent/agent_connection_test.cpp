// One connection of the device agent against the test server over real loopback TLS and
// WebSocket: the exchange a good server has with it, what it does with the server's messages,
// and the exact reason each bad server gets.
#include <algorithm>
#include <filesystem>
#include <set>

#include "agent_fixture.hpp"

namespace zorvik::host::agent::testing {
namespace {

using nlohmann::json;

class AgentConnection : public AgentFixture {};

TEST_F(AgentConnection, HelloAuthInfoThenPingAndTheComputerIsOnline) {
  make_host();
  const std::string saved = read_file(data.path() / "config.json");
  auto connection = connect();
  ASSERT_TRUE(device_sent(1, 4));
  const auto texts = server->texts(1, true);
  const json hello = json::parse(texts[0]);
  EXPECT_EQ(hello["t"], "hello");
  EXPECT_EQ(hello["device_id"], "dev-1");
  EXPECT_EQ(hello["nonce"].get<std::string>().size(), 44U);
  EXPECT_EQ(hello["version"], "0.43.0");
  EXPECT_EQ(json::parse(texts[1])["t"], "auth");
  const json info = json::parse(texts[2]);
  EXPECT_EQ(info["t"], "info");
  EXPECT_EQ(info["system"].size(), 11U);
  EXPECT_EQ(info["system"]["username"], "zoë");
  EXPECT_EQ(info["kind"], "desktop");
  EXPECT_EQ(info["machine"], "0123456789abcdef0123456789abcdef");
  EXPECT_EQ(info["p2p_port"], nullptr);
  EXPECT_EQ(info["addresses"], json::array({"127.0.0.1"}));
  EXPECT_EQ(texts[3], R"({"t":"ping"})");
  // The server answered the auth with a welcome: it found the signature good.
  const auto answers = server->texts(1, false);
  ASSERT_GE(answers.size(), 2U);
  EXPECT_EQ(json::parse(answers[1])["t"], "welcome");

  ASSERT_TRUE(status_is("online"));
  EXPECT_EQ(host->status().numeric_id, "22A44B32X60Z");
  // The same ID and no policy: nothing to save.
  EXPECT_EQ(read_file(data.path() / "config.json"), saved);

  // Pings every 30 s, the second info 300 s after the first.
  for (std::size_t i = 1; i <= 9; ++i) {
    const std::size_t begun = clock->sleeps_begun();
    advance(kPingPeriod);
    ASSERT_TRUE(device_sent(1, 4 + i)) << "ping " << i;
    // The agent took the pong before the clock moves on: it went back to sleep once after its
    // ping and once after the pong. Moving on as soon as the server sent it let three pongs
    // still on their way add up to the 90 s silence.
    ASSERT_TRUE(clock->wait_for_sleeps_begun(begun + 2)) << "pong " << i;
  }
  EXPECT_EQ(server->texts(1, true).size(), 13U);
  advance(kPingPeriod);
  ASSERT_TRUE(device_sent(1, 15));
  const auto later = server->texts(1, true);
  std::set<std::string> last = {json::parse(later[13])["t"], json::parse(later[14])["t"]};
  EXPECT_EQ(last, (std::set<std::string>{"ping", "info"}));
  server->close_device();
  auto ended = connection.get();
  ASSERT_FALSE(ended);
  EXPECT_EQ(ended.error().chained_text(), "server closed the connection");
  // The status stays until the supervisor writes it.
  EXPECT_EQ(host->status().server_state, "online");
}

TEST_F(AgentConnection, APushedPolicyIsSavedAndAWelcomeWithoutOneClearsIt) {
  make_host();
  zk::testsupport::LogCapture log;
  auto connection = connect();
  ASSERT_TRUE(status_is("online"));
  ASSERT_TRUE(server->push_device(json{{"t", "policy"},
                                       {"allow_password", false},
                                       {"allow_leave", false},
                                       {"allow_files", true},
                                       {"keep_logs", true}}));
  ASSERT_TRUE(server->wait_until([&] { return host->config().server->policy.has_value(); }));
  const settings::Config saved =
      settings::Config::deserialize(read_file(data.path() / "config.json")).value();
  ASSERT_TRUE(saved.server->policy);
  EXPECT_FALSE(saved.server->policy->allow_leave);
  EXPECT_TRUE(saved.server->policy->keep_logs);
  EXPECT_EQ(log.matching(" INFO zorvik::host::agent: the server changed what this computer may "
                         "do: DevicePolicy { allow_password: false, allow_leave: false")
                .size(),
            1U);

  // A new ID comes with the next welcome, without a policy.
  server->close_device();
  (void)connection.get();
  auto device = server->device("dev-1");
  device->numeric_id = "33B44B32X60Z";
  server->add_device(*device);
  auto again = connect();
  ASSERT_TRUE(server->wait_until([&] { return host->status().numeric_id == "33B44B32X60Z"; }));
  ASSERT_TRUE(server->wait_until([&] { return !host->config().server->policy.has_value(); }));
  const settings::Config cleared =
      settings::Config::deserialize(read_file(data.path() / "config.json")).value();
  EXPECT_EQ(cleared.server->policy, std::nullopt);
  EXPECT_EQ(cleared.server->numeric_id, "33B44B32X60Z");
  EXPECT_EQ(log.matching("this computer's ID is now 33B 44B 32X 60Z").size(), 1U);
  server->close_device();
  (void)again.get();
}

TEST_F(AgentConnection, AnUpdateForAnotherLinkChangesNothing) {
  make_host();
  EXPECT_TRUE(host->settings().update([](settings::Config& c) { c.server->device_id = "dev-2"; }));
  const std::string saved = read_file(data.path() / "config.json");
  auto connection = connect();
  ASSERT_TRUE(status_is("online"));
  ASSERT_TRUE(server->push_device(json{{"t", "policy"}, {"allow_leave", false}}));
  ASSERT_TRUE(server->push_device(json{{"t", "pong"}}));
  ASSERT_TRUE(device_sent(1, 4));
  server->close_device();
  (void)connection.get();
  EXPECT_EQ(host->config().server->policy, std::nullopt);
  EXPECT_EQ(read_file(data.path() / "config.json"), saved);
}

struct BadServer {
  TestServer::DeviceMode mode;
  std::string text;
  std::string reason;
  // What the device sent before it gave up: exactly this many, or at least (`exact` false).
  std::size_t sent;
  bool exact = true;
  // How long the test lets pass on the clock.
  Duration wait = Duration::zero();
};

TEST_F(AgentConnection, EachBadServerGivesItsReason) {
  const std::string mismatch = "server identity check failed (key mismatch) — refusing to connect";
  const std::vector<BadServer> cases = {
      {TestServer::DeviceMode::WelcomeFirst, "",
       R"(unexpected message Welcome { numeric_id: "22A44B32X60Z", name: "pc-1", policy: None })",
       1},
      {TestServer::DeviceMode::SignNonceText, "", mismatch, 1},
      {TestServer::DeviceMode::OtherKey, "", mismatch, 1},
      {TestServer::DeviceMode::NoChallenge, "", "deadline has elapsed", 1, true, kStepLimit},
      {TestServer::DeviceMode::ErrorFirst, "", "", 1},
      {TestServer::DeviceMode::ErrorFirst, "this computer was removed", "this computer was removed",
       1},
      {TestServer::DeviceMode::CloseAfterHello, "", "server closed the connection", 1},
      {TestServer::DeviceMode::PingsOnly, "", "no answer from the server for 90s", 4, false,
       kSilenceLimit},
  };
  make_host();
  const std::string saved = read_file(data.path() / "config.json");
  int number = 0;
  for (const BadServer& c : cases) {
    ++number;
    server->set_device_mode(c.mode, c.text);
    auto connection = connect();
    ASSERT_TRUE(device_sent(number, c.sent)) << c.reason;
    if (c.wait != Duration::zero()) advance(c.wait);
    auto ended = connection.get();
    ASSERT_FALSE(ended) << c.reason;
    EXPECT_EQ(ended.error().chained_text(), c.reason);
    if (c.exact) {
      EXPECT_EQ(server->texts(number, true).size(), c.sent) << c.reason;
    }
  }
  EXPECT_EQ(read_file(data.path() / "config.json"), saved);
}

TEST_F(AgentConnection, AServerThatNeverOpensTimesOut) {
  make_host();
  asio::io_context io;
  asio::ip::tcp::acceptor mute(io, {asio::ip::make_address("127.0.0.1"), 0});
  config.server->url = "https://127.0.0.1:" + std::to_string(mute.local_endpoint().port());
  auto connection = connect();
  ASSERT_TRUE(clock->wait_for_deadline(clock->now() + kStepLimit));
  clock->advance(kStepLimit);
  auto ended = connection.get();
  ASSERT_FALSE(ended);
  EXPECT_EQ(ended.error().chained_text(), "timed out connecting to wss://127.0.0.1:" +
                                              std::to_string(mute.local_endpoint().port()) +
                                              "/ws/device");
}

TEST_F(AgentConnection, AKeyThatDoesNotDecodeEndsItBeforeAnyNetwork) {
  make_host();
  config.server->server_key = "c2hvcnQ=";
  auto ended = connect().get();
  ASSERT_FALSE(ended);
  EXPECT_EQ(ended.error().chained_text(), "bad public key length");
  EXPECT_EQ(server->device_connections(), 0);
}

TEST_F(AgentConnection, APlainHttpServerIsRefusedUnlessItIsThisComputer) {
  make_host();
  config.server->url = "http://192.0.2.1";
  auto ended = connect().get();
  ASSERT_FALSE(ended);
  EXPECT_EQ(ended.error().chained_text(),
            "refusing the unencrypted address ws://192.0.2.1/ws/device: a server is reached over "
            "https (plain http only on this computer)");
}

TEST_F(AgentConnection, PowerReachesTheRunnerAndAPowerHostRejectsOffers) {
  make_host(zk::proto::DeviceKind::Power);
  zk::testsupport::LogCapture log;
  auto connection = connect();
  ASSERT_TRUE(status_is("online"));
  ASSERT_TRUE(server->push_device(json{{"t", "power"}, {"restart", false}, {"by", "Dana"}}));
  ASSERT_TRUE(server->wait_until([&] {
    std::lock_guard lock(computer->mutex);
    return !computer->runner.runs.empty();
  }));
  {
    std::lock_guard lock(computer->mutex);
    EXPECT_EQ(computer->runner.runs[0][0], "systemctl");
    EXPECT_EQ(computer->runner.runs[0][1], "poweroff");
  }
  EXPECT_EQ(log.matching(" WARN zorvik::host::agent: Dana asked through the server to shut down "
                         "this computer")
                .size(),
            1U);
  ASSERT_TRUE(server->push_device(json{{"t", "session_offer"},
                                       {"session_id", "s-42"},
                                       {"relay_path", "/relay/s-42/host"},
                                       {"auth", "password"},
                                       {"user", "Eve"}}));
  ASSERT_TRUE(server->wait_until([&] {
    for (const auto& t : server->texts(1, true)) {
      if (t.find("session_reject") != std::string::npos) return true;
    }
    return false;
  }));
  std::string reject;
  for (const auto& t : server->texts(1, true)) {
    if (t.find("session_reject") != std::string::npos) reject = t;
  }
  EXPECT_EQ(
      reject,
      R"({"t":"session_reject","session_id":"s-42","reason":"this computer only takes restart and shut down"})");
  EXPECT_EQ(kPowerOnlyReason.size(), 46U);
  EXPECT_EQ(server->relay_arrivals("/relay/s-42/host"), 0U);
  server->close_device();
  (void)connection.get();
}

std::size_t open_descriptors() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
    ++n;
  return n;
}

// A hostile server: ticket offers on a relay where no controller ever comes, offers with huge
// texts, a name that carries a line of its own. The sessions starting stay few, every offer
// beyond them is answered, and every log line stays one short line.
TEST_F(AgentConnection, AFloodingServerIsAnsweredAndItsTextsStayInTheirLines) {
  make_host();
  zk::testsupport::LogCapture log;
  auto connection = connect();
  ASSERT_TRUE(status_is("online"));
  const std::size_t descriptors = open_descriptors();

  constexpr int kTickets = 400;
  constexpr int kHuge = 40;
  for (int i = 0; i < kTickets; ++i) {
    const std::string sid = fmt::format("t-{}", i);
    ASSERT_TRUE(server->push_device(json{{"t", "session_offer"},
                                         {"session_id", sid},
                                         {"relay_path", "/relay/" + sid + "/host"},
                                         {"auth", "ticket"},
                                         {"user", "Flood"}}));
  }
  const std::string forged = "\n2030-01-01T00:00:00.000000Z  WARN zorvik::host::agent: forged";
  const std::string huge = std::string(512 * 1024, 'u') + forged;
  for (int i = 0; i < kHuge; ++i) {
    const std::string sid = fmt::format("h-{}", i);
    ASSERT_TRUE(server->push_device(json{{"t", "session_offer"},
                                         {"session_id", sid},
                                         {"relay_path", "/relay/" + sid + "/host"},
                                         {"auth", "password"},
                                         {"user", huge}}));
  }
  ASSERT_TRUE(
      server->push_device(json{{"t", "power"}, {"restart", true}, {"by", "Mallory" + forged}}));

  const auto rejects = [&] {
    std::vector<json> out;
    for (const auto& t : server->texts(1, true)) {
      if (t.find("session_reject") != std::string::npos) out.push_back(json::parse(t));
    }
    return out;
  };
  const std::size_t refused = kTickets + kHuge - kRelayedStartsAtOnce;
  ASSERT_TRUE(server->wait_until([&] { return rejects().size() >= refused; }))
      << rejects().size() << " answered";
  ASSERT_TRUE(server->wait_until([&] {
    std::lock_guard lock(computer->mutex);
    return !computer->power_asked.empty();
  }));
  const auto answered = rejects();
  EXPECT_EQ(answered.size(), refused);
  for (const auto& r : answered)
    EXPECT_EQ(r["reason"], kTooManyStartsReason) << r.dump();
  std::size_t arrivals = 0;
  for (int i = 0; i < kTickets; ++i)
    arrivals += server->relay_arrivals(fmt::format("/relay/t-{}/host", i));
  EXPECT_LE(arrivals, kRelayedStartsAtOnce);
  // The sessions starting hold a socket or two each; nothing else grew.
  EXPECT_LE(open_descriptors(), descriptors + 4 * kRelayedStartsAtOnce);

  const auto lines = log.lines();
  ASSERT_FALSE(lines.empty());
  for (const auto& line : lines) {
    EXPECT_LT(line.size(), 4096U) << line.substr(0, 200);
    EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << line.substr(0, 200);
    EXPECT_FALSE(line.starts_with("2030-01-01")) << line;
  }
  EXPECT_EQ(log.matching(" WARN zorvik::host::agent: Mallory\\n2030-01-01T00:00:00.000000Z  WARN "
                         "zorvik::host::agent: forged asked through the server to restart")
                .size(),
            1U);
  EXPECT_EQ(log.matching("refusing a session from Flood: too many sessions starting").size() +
                log.matching("refusing a session from uuuu").size(),
            refused);
  server->close_device();
  (void)connection.get();
}

// A login-screen host finds someone signed in: its sessions are told, those that understand it
// are handed over, and they end once the hand-over's 4 s have passed.
TEST_F(AgentConnection, ALoginScreenHostWithSomeoneSignedInHandsItsSessionsOver) {
  make_host(zk::proto::DeviceKind::Desktop, true);
  auto current =
      host::testing::register_test_session(*host, "Ana", zk::proto::AccessLevel::Control);
  auto old = host::testing::register_test_session(*host, "Ben", zk::proto::AccessLevel::Control, 9);
  auto connection = connect();
  ASSERT_TRUE(server->wait_until([&] { return current.queue->size() >= 2; }));
  const std::string notice = "Notice Someone signed in: the desktop takes over.";
  EXPECT_EQ(current.take(), (std::vector<std::string>{notice, "Handover 4000"}));
  EXPECT_EQ(old.take(), (std::vector<std::string>{notice}));
  // The connection ends after its pause; the sessions go on until the hand-over's time is up.
  advance(kHandOverPause, 2);
  auto ended = connection.get();
  EXPECT_TRUE(ended) << ended.error().chained_text();
  EXPECT_FALSE(current.disconnect->try_wait());
  EXPECT_FALSE(old.disconnect->try_wait());
  advance(kHandOverHint - kHandOverPause);
  ASSERT_TRUE(server->wait_until([&] { return current.disconnect->try_wait(); }));
  ASSERT_TRUE(server->wait_until([&] { return old.disconnect->try_wait(); }));
}

// A person's desktop with nobody signed in, and signing in from afar switched off: its sessions
// get the notice and end at once.
TEST_F(AgentConnection, ADesktopWithNobodySignedInEndsItsSessionsAtOnce) {
  computer->signed_in = false;
  make_host();
  auto session =
      host::testing::register_test_session(*host, "Ana", zk::proto::AccessLevel::Control);
  auto connection = connect();
  auto ended = connection.get();
  EXPECT_TRUE(ended) << ended.error().chained_text();
  EXPECT_EQ(session.take(), (std::vector<std::string>{"Notice " + std::string(kNoRemoteSignIn)}));
  EXPECT_TRUE(session.disconnect->try_wait());
}

TEST_F(AgentConnection, NobodySignedInWithRemoteSignInOffEndsItQuietly) {
  make_host();
  auto connection = connect();
  ASSERT_TRUE(status_is("online"));
  computer->signed_in = false;
  clock->advance(kLoginCheckPeriod);
  auto ended = connection.get();
  EXPECT_TRUE(ended) << ended.error().chained_text();
  // Switched on, nobody signed in is no reason to go.
  computer->remote_sign_in = true;
  auto second = connect();
  ASSERT_TRUE(device_sent(2, 4));
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(clock->wait_for_sleepers(1));
    clock->advance(kLoginCheckPeriod);
  }
  server->close_device();
  auto closed = second.get();
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error().chained_text(), "server closed the connection");
}

TEST(AgentTexts, DurationsAndJitter) {
  EXPECT_EQ(duration_text(std::chrono::milliseconds(3410)), "3.41s");
  EXPECT_EQ(duration_text(std::chrono::seconds(60)), "60s");
  EXPECT_EQ(duration_text(std::chrono::nanoseconds(1'000'000'001)), "1.000000001s");
  EXPECT_EQ(duration_text(std::chrono::microseconds(1500)), "1.5ms");
  EXPECT_EQ(duration_text(std::chrono::nanoseconds(2500)), "2.5µs");
  EXPECT_EQ(duration_text(std::chrono::nanoseconds(12)), "12ns");
  auto fixed = [](std::uint8_t low, std::uint8_t high) {
    return [low, high](std::span<std::uint8_t> out) {
      out[0] = low;
      out[1] = high;
    };
  };
  EXPECT_EQ(jitter_duration(std::chrono::seconds(2), fixed(0, 0)), std::chrono::seconds(1));
  EXPECT_EQ(jitter_duration(std::chrono::seconds(60), fixed(0xFF, 0xFF)), std::chrono::seconds(90));
  // Low byte first: r = 0x0100 = 256.
  EXPECT_EQ(jitter_duration(std::chrono::seconds(2), fixed(0x00, 0x01)),
            std::chrono::nanoseconds(1'007'812'619));
}

}  // namespace
}  // namespace zorvik::host::agent::testing
