// Joining a server, against the test server over pinned HTTPS and over HTTP: the links the three
// ways give, the key checks, the leave rule, and putting the link into the settings.
#include "zorvik/host/enroll/enroll.hpp"
#include "agent_fixture.hpp"
#include "zk/proto/device_id.hpp"
#include "zorvik/host/control/commands.hpp"
#include "zorvik/host/enroll/server_address.hpp"
#include "zorvik/host/enroll/server_enrolment.hpp"

namespace zorvik::enroll {
namespace {

using host::agent::testing::read_file;
using host::agent::testing::seed;
using zk::testsupport::TestServer;

class Enrolment : public ::testing::Test {
 protected:
  Enrolment() {
    config = host::testing::test_config();
    config.device_name = "reception";
    options.os_description = [] { return std::string("Linux Debian 12"); };
    start_server(seed(5), 0);
  }

  void start_server(std::array<std::uint8_t, 32> key, std::uint16_t port, bool tls = true) {
    server.reset();
    server = std::make_unique<TestServer>(
        TestServer::Options{tls ? certificate->certificate.string() : "",
                            tls ? certificate->key.string() : "", key, port});
    server->add_enrolment_token("join-me");
    server->add_account("account-token", "dana");
    if (tls) zk::net::trust_certificate("127.0.0.1", certificate->openssl_fingerprint());
  }

  template <class T>
  T run(boost::asio::awaitable<T> task) {
    return runner.run(std::move(task));
  }

  std::string identity_key() const {
    auto signing = zk::net::signing_key_from_base64(config.keys.identity_secret);
    return zk::base::base64_encode(signing->verifying_key().bytes());
  }

  // The account the test server knows, as this computer holds it.
  settings::Account signed_in() const {
    settings::Account account;
    account.server_url = server->url();
    account.token = "account-token";
    return account;
  }

  settings::Config with_policy(bool allow_leave) const {
    settings::Config c = config;
    settings::ServerLink link;
    link.url = "https://org.example";
    link.server_key = "a2V5";
    link.device_id = "dev-0";
    link.enrolled = true;
    settings::DevicePolicy policy;
    policy.allow_leave = allow_leave;
    link.policy = policy;
    c.server = link;
    return c;
  }

  std::unique_ptr<zk::testsupport::TestCertificate> certificate =
      zk::testsupport::make_test_certificate();
  std::unique_ptr<TestServer> server;
  settings::Config config;
  Options options = default_options();
  zk::testsupport::AsyncRunner runner;
  zk::testsupport::TempDir data;
};

TEST_F(Enrolment, AnEnrolmentLinkGivesAnEnrolledLinkWithTheNormalisedAddress) {
  const std::string port = std::to_string(server->port());
  // As an installer may write it: without a trailing slash cleaned up.
  const std::string blob = server->enrolment_blob("join-me", server->url() + "/");
  auto link = run(enroll(config, blob, options));
  ASSERT_TRUE(link) << link.error().chained_text();
  EXPECT_EQ(link->url, "https://127.0.0.1:" + port);
  EXPECT_EQ(link->server_key, server->server_key());
  EXPECT_EQ(link->device_id, "dev-1");
  EXPECT_EQ(link->numeric_id, "11A44B32X60Z");
  EXPECT_TRUE(link->enrolled);
  EXPECT_EQ(link->policy, std::nullopt);
  const auto requests = server->requests();
  ASSERT_EQ(requests.size(), 1U);
  EXPECT_EQ(requests[0].target, "/api/enroll");
  EXPECT_EQ(requests[0].body, R"({"token":"join-me","identity_key":")" + identity_key() +
                                  R"(","noise_key":")" + config.keys.noise_public +
                                  R"(","hostname":"reception","os":"Linux Debian 12"})");
  EXPECT_EQ(requests[0].headers.at("user-agent"), "zorvik/0.43.0");
}

TEST_F(Enrolment, PlainHttpIsTakenFromThisComputerOnly) {
  start_server(seed(5), 0, false);
  auto link = run(register_adhoc(config, server->url(), options));
  ASSERT_TRUE(link) << link.error().chained_text();
  EXPECT_EQ(link->url, server->url());
  EXPECT_FALSE(link->enrolled);
  EXPECT_EQ(link->policy, std::nullopt);
  auto blob_link = run(enroll(config, server->enrolment_blob("join-me"), options));
  ASSERT_TRUE(blob_link) << blob_link.error().chained_text();
  EXPECT_TRUE(blob_link->enrolled);

  // Elsewhere, nothing goes out at all.
  auto far = run(register_adhoc(config, "http://192.0.2.7:8080", options));
  ASSERT_FALSE(far);
  EXPECT_EQ(far.error().chained_text(),
            "refusing the unencrypted address http://192.0.2.7:8080: a server is reached over "
            "https (plain http only on this computer)");
}

TEST_F(Enrolment, AnAnswerWithAnotherKeyIsRefusedAndNothingIsSaved) {
  ASSERT_TRUE(settings::Config::save(data.path(), config));
  const std::string before = read_file(data.path() / "config.json");
  server->set_answered_key(TestServer::public_key_of(seed(9)));
  auto enrolled = run(enroll(config, server->enrolment_blob("join-me"), options));
  ASSERT_FALSE(enrolled);
  EXPECT_EQ(enrolled.error().chained_text(),
            "the server's key does not match the installer — refusing to enroll");
  const settings::Account account = signed_in();
  auto added = run(add_this_device(config, account, std::nullopt, options));
  ASSERT_FALSE(added);
  EXPECT_EQ(added.error().chained_text(),
            "the server answered with a different key — refusing to continue");
  auto registered = run(register_adhoc(config, server->url(), options));
  ASSERT_FALSE(registered);
  EXPECT_EQ(registered.error().chained_text(),
            "the server answered with a different key — refusing to continue");
  EXPECT_EQ(read_file(data.path() / "config.json"), before);
}

TEST_F(Enrolment, AnOrganisationThatForbidsLeavingStopsAllThreeWays) {
  const settings::Config bound = with_policy(false);
  const std::string text = "this computer's organization does not allow it to leave its server";
  const settings::Account account = signed_in();
  auto enrolled = run(enroll(bound, server->enrolment_blob("join-me"), options));
  auto added = run(add_this_device(bound, account, std::nullopt, options));
  auto registered = run(register_adhoc(bound, server->url(), options));
  for (const auto* r : {&enrolled, &added, &registered}) {
    ASSERT_FALSE(*r);
    EXPECT_EQ(r->error().chained_text(), text);
  }
  EXPECT_TRUE(server->requests().empty());
  // Allowed to leave, or no policy: on it goes.
  EXPECT_TRUE(run(register_adhoc(with_policy(true), server->url(), options)));
}

TEST_F(Enrolment, ARegisteredServerWhoseKeyChangedIsRefusedHoweverItIsSpelled) {
  const std::uint16_t port = server->port();
  auto link = run(register_adhoc(config, server->url(), options));
  ASSERT_TRUE(link) << link.error().chained_text();
  config.server = *link;
  // Another server on the same address, with another key.
  start_server(seed(6), port);
  const std::string refused =
      "the server's key changed since this device registered — refusing "
      "to connect";
  for (const std::string& url : {server->url(), "HTTPS://127.0.0.1:" + std::to_string(port) + "/",
                                 "127.0.0.1:" + std::to_string(port)}) {
    auto again = run(register_adhoc(config, url, options));
    ASSERT_FALSE(again) << url;
    EXPECT_EQ(again.error().chained_text(), refused) << url;
  }
  const settings::Account account = signed_in();
  auto added = run(add_this_device(config, account, std::nullopt, options));
  ASSERT_FALSE(added);
  EXPECT_EQ(added.error().chained_text(),
            "the server's key changed since this computer joined it — refusing to continue");
  // Enrolment compares with its blob only, so a link replaced that way goes on.
  EXPECT_TRUE(run(enroll(config, server->enrolment_blob("join-me"), options)));
}

TEST_F(Enrolment, AddingNamesTheGroupAndCarriesTheAccount) {
  settings::Account account = signed_in();
  account.server_url += "/";
  auto none = run(add_this_device(config, account, std::nullopt, options));
  ASSERT_TRUE(none) << none.error().chained_text();
  EXPECT_TRUE(none->enrolled);
  auto grouped = run(add_this_device(config, account, -5, options));
  ASSERT_TRUE(grouped);
  const auto requests = server->requests();
  ASSERT_EQ(requests.size(), 4U);
  EXPECT_EQ(requests[0].target, "/api/info");
  EXPECT_EQ(requests[1].target, "/api/devices/add-this");
  EXPECT_EQ(requests[1].headers.at("authorization"), "Bearer account-token");
  EXPECT_TRUE(requests[1].body.ends_with(R"(,"group_id":null})")) << requests[1].body;
  EXPECT_TRUE(requests[3].body.ends_with(R"(,"group_id":-5})")) << requests[3].body;
  EXPECT_EQ(server->device("dev-1")->group_id, -5);

  account.token = "wrong";
  auto refused = run(add_this_device(config, account, std::nullopt, options));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().chained_text(), "adding this computer failed: sign in first");
}

TEST_F(Enrolment, FailuresOfTheCallsCarryTheirContext) {
  auto blob = run(enroll(config, "%%%", options));
  ASSERT_FALSE(blob);
  EXPECT_TRUE(blob.error().chained_text().starts_with("enrollment blob is not valid base64"));
  auto token = run(enroll(config, server->enrolment_blob("not a token"), options));
  ASSERT_FALSE(token);
  EXPECT_EQ(token.error().chained_text(), "enrollment failed: unknown enrolment token");
}

// The control service's commands, with the real server calls, on a running host.
TEST_F(Enrolment, TheCommandsPutTheLinkIntoTheRunningHostUnderItsLock) {
  ASSERT_TRUE(settings::Config::save(data.path(), config));
  host::Host::Parts parts;
  parts.executor = runner.executor();
  parts.data_folder = data.path();
  parts.config = config;
  parts.bar =
      std::make_shared<host::testing::RecordingBar>(std::make_shared<host::testing::Journal>());
  parts.seams = host::default_host_seams();
  parts.seams.clock = std::make_shared<host::ManualClock>();
  parts.seams.run_agent = [](settings::ServerLink, std::shared_ptr<host::Host>,
                             host::StopReceiver stop) -> boost::asio::awaitable<void> {
    (void)co_await stop.changed();
  };
  auto [h, events] = host::Host::create(std::move(parts));
  auto enrolment = server_enrolment(options);
  auto command = [&](std::string word, std::string argument) {
    auto answer =
        run(host::control::run_command(h, enrolment, std::move(word), std::move(argument)));
    auto* reply = std::get_if<host::control::SettingsReply>(&answer);
    EXPECT_NE(reply, nullptr);
    if (!reply) return zk::Result<std::string>(zk::fail(zk::Error::from_text("no settings reply")));
    return std::move(reply->outcome);
  };

  // A key the installer does not know: refused, and the file is untouched.
  const std::string before = read_file(data.path() / "config.json");
  server->set_answered_key(TestServer::public_key_of(seed(9)));
  auto refused = command("enroll", server->enrolment_blob("join-me"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().chained_text(),
            "the server's key does not match the installer — refusing to enroll");
  EXPECT_EQ(read_file(data.path() / "config.json"), before);
  EXPECT_EQ(h->config().server, std::nullopt);
  server->set_answered_key(server->server_key());

  // Changed before the command: the link is saved beside it, not over it.
  EXPECT_TRUE(h->settings().update([](settings::Config& c) { c.chat_name = "Front desk"; }));
  auto enrolled = command("enroll", server->enrolment_blob("join-me"));
  ASSERT_TRUE(enrolled) << enrolled.error().chained_text();
  ASSERT_TRUE(h->config().server);
  const settings::ServerLink link = *h->config().server;
  EXPECT_EQ(*enrolled,
            "Enrolled. This computer's ID is " + zk::proto::format_device_id(link.numeric_id));
  EXPECT_EQ(link.url, server->url());
  EXPECT_TRUE(link.enrolled);
  EXPECT_EQ(h->status().server_state, "connecting");
  const auto saved = settings::Config::load(data.path());
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->chat_name, "Front desk");
  EXPECT_EQ(saved->server, link);

  auto registered = command("register", server->url());
  ASSERT_TRUE(registered) << registered.error().chained_text();
  EXPECT_FALSE(h->config().server->enrolled);
  EXPECT_EQ(*registered,
            "This computer's ID is " + zk::proto::format_device_id(h->config().server->numeric_id));

  // Meanwhile the organisation forbade leaving: the next link is refused and nothing changes.
  EXPECT_TRUE(h->settings().update([](settings::Config& c) {
    settings::DevicePolicy policy;
    policy.allow_leave = false;
    c.server->policy = policy;
  }));
  const std::string device = h->config().server->device_id;
  const auto kept = settings::Config::load(data.path())->server;
  ASSERT_TRUE(kept && kept->policy);
  auto again = command("register", server->url());
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().chained_text(),
            "this computer's organization does not allow it to leave its server");
  EXPECT_EQ(h->config().server->device_id, device);
  EXPECT_EQ(settings::Config::load(data.path())->server, kept);
  h.reset();
}

TEST(ServerAddress, TheSameServerHoweverItIsSpelled) {
  struct Case {
    std::string url;
    std::string origin;
  };
  const std::vector<Case> cases = {
      {"https://example.org", "https://example.org"},
      {"HTTPS://Example.ORG:443/", "https://example.org"},
      {"https://user@example.org/", "https://example.org"},
      {"http://h:80", "http://h"},
      {"https://h:8443/zorvik//", "https://h:8443/zorvik"},
      {"wss://[::1]:443/x?y", "wss://[::1]/x"},
      {"not a url", "not a url"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(server_origin(c.url), c.origin) << c.url;
  EXPECT_TRUE(same_server("https://a.example:443", "HTTPS://A.example/"));
  EXPECT_FALSE(same_server("https://a.example", "http://a.example"));
  EXPECT_FALSE(same_server("https://a.example:444", "https://a.example"));
  for (const char* ok :
       {"https://x.example", "http://localhost:1", "ws://127.0.0.5/", "http://[::1]:8/"})
    EXPECT_TRUE(require_secure_server(ok)) << ok;
  for (const char* refused : {"http://x.example", "ws://10.0.0.1/", "HTTP://x.example"})
    EXPECT_FALSE(require_secure_server(refused)) << refused;
}

}  // namespace
}  // namespace zorvik::enroll
