// The device agent's supervisor on a driven clock and a fixed random source: its waits between
// attempts, the login screen, the stop signal; and the whole agent against a test server that is
// killed and started again on its port.
#include <signal.h>

#include "agent_fixture.hpp"
#include "zk/testsupport/child_process.hpp"

namespace zorvik::host::agent::testing {
namespace {

// Every random byte 0xFF: each wait is one and a half times its base.
void high_random(std::span<std::uint8_t> out) {
  std::fill(out.begin(), out.end(), 0xFF);
}

class AgentSupervisor : public AgentFixture {
 protected:
  // Connections that fail at once, or after lasting what `lasts` says for their number.
  void fake_connections(std::function<Duration(int)> lasts = {}) {
    seams.random = high_random;
    seams.connection = [this, lasts](
                           std::shared_ptr<Host> h, settings::ServerLink, StopReceiver,
                           std::shared_ptr<const AgentSeams>) -> asio::awaitable<zk::Status> {
      const int number = ++attempts;
      if (lasts) co_await h->clock().sleep_for(lasts(number));
      if (ok_ends) co_return zk::Status{};
      co_return zk::fail(zk::Error::from_text("nope"));
    };
  }

  zk::testsupport::AsyncRunner::Handle<int> supervise() {
    return runner.start(
        on_strand([](std::shared_ptr<Host> h, settings::ServerLink link, StopReceiver s,
                     std::shared_ptr<const AgentSeams> a) -> asio::awaitable<int> {
          co_await run(std::move(h), std::move(link), std::move(s), std::move(a));
          co_return 0;
        }(host, *config.server, stop->subscribe(), std::make_shared<const AgentSeams>(seams))));
  }

  // Lets the wait that ends `after` from now pass.
  void pass(Duration after) {
    ASSERT_TRUE(clock->wait_for_deadline(clock->now() + after)) << duration_text(after);
    clock->advance(after);
  }

  std::atomic<int> attempts{0};
  std::atomic<bool> ok_ends{false};
};

TEST_F(AgentSupervisor, WaitsDoubleUpToAMinuteWithTheirFactor) {
  fake_connections();
  make_host(zk::proto::DeviceKind::Terminal);
  zk::testsupport::LogCapture log;
  auto supervisor = supervise();
  for (int seconds : {3, 6, 12, 24, 48, 90, 90})
    pass(std::chrono::seconds(seconds));
  ASSERT_TRUE(server->wait_until([&] { return attempts == 8; }));
  const auto lines = log.matching("server connection: nope; retrying in ");
  ASSERT_GE(lines.size(), 7U);
  std::vector<std::string> waits;
  for (const auto& line : lines)
    waits.push_back(line.substr(line.rfind(' ') + 1));
  waits.resize(7);
  EXPECT_EQ(waits, (std::vector<std::string>{"3s\n", "6s\n", "12s\n", "24s\n", "48s\n", "90s\n",
                                             "90s\n"}));
  EXPECT_NE(lines[0].find(" WARN zorvik::host::agent: "), std::string::npos);
  EXPECT_EQ(host->status().server_state, "offline: nope");
  stop->set(true);
  supervisor.get();
}

TEST_F(AgentSupervisor, OnlyAConnectionLongerThanTwoMinutesStartsTheWaitsAgain) {
  fake_connections([](int number) {
    return number == 2   ? std::chrono::seconds(121)
           : number == 4 ? std::chrono::seconds(120)
                         : Duration::zero();
  });
  make_host(zk::proto::DeviceKind::Console);
  auto supervisor = supervise();
  pass(3s);    // after the first, at once
  pass(121s);  // the second lasts 121 s
  pass(3s);    // ... and the base is 2 s again
  pass(6s);    // the third fails at once: 4 s
  pass(120s);  // the fourth lasts exactly 120 s
  pass(12s);   // ... which keeps the base doubling: 8 s
  ASSERT_TRUE(server->wait_until([&] { return attempts == 5; }));
  stop->set(true);
  supervisor.get();
}

TEST_F(AgentSupervisor, AStopWhileWaitingEndsItWithoutAWord) {
  fake_connections();
  make_host(zk::proto::DeviceKind::Terminal);
  auto supervisor = supervise();
  ASSERT_TRUE(clock->wait_for_deadline(clock->now() + 3s));
  ASSERT_EQ(host->status().server_state, "offline: nope");
  // The services start again: the new start's text stays.
  host->update_status([](HostStatus& s) { s.server_state = "connecting"; });
  stop->set(true);
  supervisor.get();
  EXPECT_EQ(attempts, 1);
  EXPECT_EQ(host->status().server_state, "connecting");
}

TEST_F(AgentSupervisor, TheLoginScreenKeepsADesktopOffline) {
  fake_connections();
  computer->signed_in = false;
  make_host(zk::proto::DeviceKind::Desktop);
  auto supervisor = supervise();
  ASSERT_TRUE(status_is("offline while the login screen shows"));
  pass(kLoginCheckPeriod);
  pass(kLoginCheckPeriod);
  EXPECT_EQ(attempts, 0);
  // Signing in from afar switched on: the first attempt follows the next check.
  ASSERT_TRUE(clock->wait_for_deadline(clock->now() + kLoginCheckPeriod));
  computer->remote_sign_in = true;
  clock->advance(kLoginCheckPeriod);
  ASSERT_TRUE(server->wait_until([&] { return attempts == 1; }));
  stop->set(true);
  supervisor.get();
}

TEST_F(AgentSupervisor, AConnectionEndedForTheLoginScreenGoesStraightToWaiting) {
  fake_connections([](int) { return Duration(10s); });
  ok_ends = true;
  make_host(zk::proto::DeviceKind::Desktop);
  zk::testsupport::LogCapture log;
  auto supervisor = supervise();
  ASSERT_TRUE(server->wait_until([&] { return attempts == 1; }));
  // Everyone signs out while the connection runs; it ends without an error.
  computer->signed_in = false;
  pass(10s);
  ASSERT_TRUE(status_is("offline while the login screen shows"));
  EXPECT_EQ(log.matching(" INFO zorvik::host::agent: server connection: the login screen shows; "
                         "offline meanwhile")
                .size(),
            1U);
  EXPECT_TRUE(log.matching("retrying in").empty());
  // Someone signs in: the next attempt follows the next check at once.
  ASSERT_TRUE(clock->wait_for_deadline(clock->now() + kLoginCheckPeriod));
  computer->signed_in = true;
  clock->advance(kLoginCheckPeriod);
  ASSERT_TRUE(server->wait_until([&] { return attempts == 2; }));
  stop->set(true);
  supervisor.get();
}

TEST_F(AgentSupervisor, ALoginScreenHostWaitsWhileSomeoneIsSignedIn) {
  fake_connections();
  make_host(zk::proto::DeviceKind::Desktop, true);
  auto supervisor = supervise();
  ASSERT_TRUE(status_is("waiting for the login screen"));
  EXPECT_EQ(attempts, 0);
  ASSERT_TRUE(clock->wait_for_deadline(clock->now() + kLoginCheckPeriod));
  computer->signed_in = false;
  computer->remote_sign_in = true;
  clock->advance(kLoginCheckPeriod);
  ASSERT_TRUE(server->wait_until([&] { return attempts == 1; }));
  stop->set(true);
  supervisor.get();
}

// The test server in a process of its own, killed and started again on its port.
class ServerProcess {
 public:
  ServerProcess(const zk::testsupport::TestCertificate& certificate, const TestServer::Device& d,
                std::uint16_t port) {
    std::string seed_hex;
    for (int i = 0; i < 32; ++i)
      seed_hex += "03";
    child_ = std::make_unique<zk::testsupport::ChildProcess>(std::vector<std::string>{
        ZK_TEST_SERVER, "--port", std::to_string(port), "--cert", certificate.certificate.string(),
        "--key", certificate.key.string(), "--seed", seed_hex, "--device",
        d.device_id + "," + d.numeric_id + "," + d.name + "," + d.identity_key + "," +
            d.noise_key});
    const std::string line = child_->line();
    if (line.starts_with("listening "))
      port_ = static_cast<std::uint16_t>(std::stoul(line.substr(10)));
  }
  std::uint16_t port() const { return port_; }
  void kill() {
    ::kill(child_->pid(), SIGKILL);
    child_->wait();
  }

 private:
  std::unique_ptr<zk::testsupport::ChildProcess> child_;
  std::uint16_t port_ = 0;
};

TEST_F(AgentSupervisor, AKilledServerIsRetriedUntilItIsBack) {
  const TestServer::Device device = *server->device("dev-1");
  server.reset();
  auto first = std::make_unique<ServerProcess>(*certificate, device, 0);
  const std::uint16_t port = first->port();
  ASSERT_NE(port, 0);
  config.server->url = "https://127.0.0.1:" + std::to_string(port);
  config.server->server_key = TestServer::public_key_of(seed(3));
  seams.random = [](std::span<std::uint8_t> out) { std::fill(out.begin(), out.end(), 0); };
  make_host(zk::proto::DeviceKind::Terminal);
  const std::string saved = read_file(data.path() / "config.json");
  zk::testsupport::LogCapture log;
  host->start_services();
  auto online = [&] { return host->status().server_state == "online"; };
  auto wait = [&](auto ready) {
    const auto give_up = std::chrono::steady_clock::now() + 30s;
    while (!ready()) {
      if (std::chrono::steady_clock::now() > give_up) return false;
      events->pop_wait_for(20ms);
    }
    return true;
  };
  ASSERT_TRUE(wait(online));

  first->kill();
  ASSERT_TRUE(wait([&] { return host->status().server_state.starts_with("offline: "); }))
      << host->status().server_state;
  // Refused while it is gone: the waits grow, half their base each with this random source.
  for (int seconds : {1, 2, 4}) {
    ASSERT_TRUE(clock->wait_for_deadline(clock->now() + std::chrono::seconds(seconds)));
    clock->advance(std::chrono::seconds(seconds));
  }
  ASSERT_TRUE(clock->wait_for_deadline(clock->now() + 8s));
  EXPECT_TRUE(host->status().server_state.starts_with("offline: ")) << host->status().server_state;
  const auto retries = log.matching("; retrying in ");
  ASSERT_EQ(retries.size(), 4U);
  EXPECT_NE(retries[0].find("retrying in 1s"), std::string::npos) << retries[0];
  EXPECT_NE(retries[3].find("retrying in 8s"), std::string::npos) << retries[3];

  ServerProcess second(*certificate, device, port);
  ASSERT_EQ(second.port(), port);
  clock->advance(8s);
  ASSERT_TRUE(wait(online));
  EXPECT_EQ(read_file(data.path() / "config.json"), saved);
  second.kill();
}

}  // namespace
}  // namespace zorvik::host::agent::testing
