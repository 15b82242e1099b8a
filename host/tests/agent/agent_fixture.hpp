// A host linked to the loopback test server over HTTPS with a certificate the test trusts, on a
// clock the test drives, with the device agent's system questions answered by the test and
// power actions going to a recording runner.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <sstream>

#include <nlohmann/json.hpp>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include "../host_test_support.hpp"
#include "../log_capture.hpp"

#include "zk/base/base64.hpp"
#include "zk/net/cert_pinning.hpp"
#include "zk/net/signature.hpp"
#include "zk/testsupport/async_runner.hpp"
#include "zk/testsupport/on_strand.hpp"
#include "zk/testsupport/temp_dir.hpp"
#include "zk/testsupport/test_certificate.hpp"
#include "zk/testsupport/test_server.hpp"
#include "zorvik/host/agent/agent.hpp"
#include "zorvik/host/agent/relayed_session.hpp"
#include "zorvik/host/platform/power_actions.hpp"
#include "zorvik/host/platform/recording_command_runner.hpp"

namespace zorvik::host::agent::testing {

namespace asio = boost::asio;
using zk::testsupport::TestServer;
using namespace std::chrono_literals;

inline std::array<std::uint8_t, 32> seed(std::uint8_t fill) {
  std::array<std::uint8_t, 32> s{};
  s.fill(fill);
  return s;
}

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline zk::proto::SystemSummary test_summary() {
  return {"reception", "Linux",  "Debian GNU/Linux 12 (bookworm)",
          "6.1.0",     "x86_64", "cpu",
          4,           8000,     2000,
          77,          "zoë"};
}

// The answers the agent gets about this computer, changed by the test at will.
struct Computer {
  std::atomic<bool> signed_in{true};
  std::atomic<bool> remote_sign_in{false};
  std::mutex mutex;
  platform::RecordingCommandRunner runner;
  std::vector<std::string> power_asked;
};

inline AgentSeams test_seams(std::shared_ptr<Computer> computer) {
  AgentSeams seams = system_agent_seams();
  seams.signed_in = [computer] { return computer->signed_in.load(); };
  seams.login_screen_enabled = [computer] { return computer->remote_sign_in.load(); };
  seams.power = [computer](bool restart, std::string by) {
    std::lock_guard lock(computer->mutex);
    computer->runner.installed = {"systemctl"};
    platform::shutdown_or_restart(restart, by, computer->runner);
    computer->power_asked.push_back(by);
  };
  seams.machine_id = [] { return std::optional<std::string>("0123456789abcdef0123456789abcdef"); };
  seams.system_summary = test_summary;
  seams.network_addresses = [] { return std::vector<std::string>{"127.0.0.1"}; };
  return seams;
}

using zk::testsupport::on_strand;

// Runs a task without a result on the runner.
inline void run_void(zk::testsupport::AsyncRunner& runner, asio::awaitable<void> task) {
  runner.run([](asio::awaitable<void> t) -> asio::awaitable<int> {
    co_await std::move(t);
    co_return 0;
  }(std::move(task)));
}

class AgentFixture : public ::testing::Test {
 protected:
  AgentFixture() {
    zk::net::trust_certificate("127.0.0.1", certificate->openssl_fingerprint());
    config = host::testing::test_config();
    config.device_name = "pc-1";
    TestServer::Device d;
    d.device_id = "dev-1";
    d.numeric_id = "22A44B32X60Z";
    d.name = "pc-1";
    d.identity_key = identity_key(config);
    d.noise_key = config.keys.noise_public;
    server->add_device(d);
    settings::ServerLink link;
    link.url = server->url();
    link.server_key = server->server_key();
    link.device_id = "dev-1";
    link.numeric_id = "22A44B32X60Z";
    link.enrolled = true;
    config.server = link;
  }
  ~AgentFixture() override {
    stop.reset();
    host.reset();
  }

  static std::string identity_key(const settings::Config& c) {
    auto signing = zk::net::signing_key_from_base64(c.keys.identity_secret);
    return zk::base::base64_encode(signing->verifying_key().bytes());
  }

  // The host, with its settings saved in its data folder.
  void make_host(zk::proto::DeviceKind kind = zk::proto::DeviceKind::Desktop,
                 bool login_screen = false) {
    ASSERT_TRUE(settings::Config::save(data.path(), config));
    Host::Parts parts;
    parts.executor = runner.executor();
    parts.blocking = runner.executor();
    parts.data_folder = data.path();
    parts.config = config;
    parts.device_kind = kind;
    parts.login_screen = login_screen;
    parts.bar = std::make_shared<host::testing::RecordingBar>(journal);
    parts.seams = default_host_seams();
    parts.seams.clock = clock;
    parts.seams.os_description = [] { return std::string("Linux (test)"); };
    parts.seams.run_agent = runner_of(seams);
    parts.seams.run_session = engine ? *engine : session_runner();
    auto [h, e] = Host::create(std::move(parts));
    host = std::move(h);
    events = std::make_unique<EventReceiver>(std::move(e));
    host->new_password();
  }

  static AgentRunner runner_of(AgentSeams s) { return agent::runner(std::move(s)); }

  // What the session engine would be given; it holds the session until the test lets go.
  SessionRunner session_runner() {
    return [this](std::shared_ptr<Host>, zk::net::secure::AcceptedPeer peer,
                  std::string via) -> asio::awaitable<zk::Status> {
      {
        std::lock_guard lock(sessions_mutex);
        sessions.push_back({peer.peer_name, via, peer.auth.kind});
      }
      co_return zk::Status{};
    };
  }

  // One connection of the agent, started now.
  zk::testsupport::AsyncRunner::Handle<zk::Status> connect() {
    return runner.start(on_strand(run_connection(host, *config.server, stop->subscribe(),
                                                 std::make_shared<const AgentSeams>(seams))));
  }

  // Waits until the server holds `n` texts from the device on `connection`.
  bool device_sent(int connection, std::size_t n) {
    return server->wait_until([&] { return server->texts(connection, true).size() >= n; });
  }
  bool status_is(const std::string& state) {
    return server->wait_until([&] { return host->status().server_state == state; });
  }
  // Advances the clock once a sleep waits.
  void advance(Duration d, std::size_t sleepers = 1) {
    ASSERT_TRUE(clock->wait_for_sleepers(sleepers));
    clock->advance(d);
  }

  struct Session {
    std::string peer;
    std::string via;
    zk::net::secure::PeerAuth::Kind auth;
  };

  std::unique_ptr<zk::testsupport::TestCertificate> certificate =
      zk::testsupport::make_test_certificate();
  std::unique_ptr<TestServer> server = std::make_unique<TestServer>(TestServer::Options{
      certificate->certificate.string(), certificate->key.string(), seed(3), 0});
  zk::testsupport::TempDir data;
  settings::Config config;
  std::shared_ptr<Computer> computer = std::make_shared<Computer>();
  AgentSeams seams = test_seams(computer);
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  std::shared_ptr<host::testing::Journal> journal = std::make_shared<host::testing::Journal>();
  std::unique_ptr<StopSignal> stop = std::make_unique<StopSignal>();
  zk::testsupport::AsyncRunner runner{3};
  std::shared_ptr<Host> host;
  std::unique_ptr<EventReceiver> events;
  // The session runner in place of the recording one.
  std::optional<SessionRunner> engine;
  std::mutex sessions_mutex;
  std::vector<Session> sessions;
};

}  // namespace zorvik::host::agent::testing
