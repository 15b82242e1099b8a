// The web API client against a loopback server the test scripts.
#include "zk/client/api_client.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "zk/base/notifier.hpp"
#include "zk/client/api_requests.hpp"
#include "zk/net/cert_pinning.hpp"
#include "zk/testsupport/api_test_server.hpp"
#include "zk/testsupport/async_runner.hpp"
#include "zk/testsupport/test_certificate.hpp"

namespace zk::client {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using testsupport::ApiTestServer;
using testsupport::AsyncRunner;
using Response = ApiTestServer::Response;

ApiTestServer::Options plain() {
  return {};
}

Result<ServerInfo> info_from(AsyncRunner& runner, const std::string& url,
                             std::optional<std::string> token = std::nullopt,
                             ApiOptions options = {}) {
  auto client = ApiClient::create(url, std::move(token), std::move(options));
  if (!client) return fail(std::move(client.error()));
  return runner.run(client->server_info());
}

nlohmann::json good_info() {
  return {{"name", "Acme"}, {"version", "1.2"}, {"server_key", "a2V5"}, {"adhoc_enabled", true}};
}

TEST(ApiClient, BaseUrlsAreNormalized) {
  struct Case {
    std::string given;
    std::string base;
  };
  const Case cases[] = {
      {"  relay.example.org///  ", "https://relay.example.org"},
      {"HTTPS://relay.example.org", "https://HTTPS://relay.example.org"},
      {"", "https://"},
      {"http://127.0.0.1:8080/", "http://127.0.0.1:8080"},
      {"https://host/prefix/", "https://host/prefix"},
      {"\u3000https://x\u00A0", "https://x"},
  };
  for (const auto& c : cases) {
    auto client = ApiClient::create(c.given, std::nullopt);
    ASSERT_TRUE(client);
    EXPECT_EQ(client->base_url(), c.base) << c.given;
  }
  EXPECT_EQ(reason_phrase(502), "Bad Gateway");
  EXPECT_EQ(reason_phrase(599), "<unknown status code>");
}

TEST(ApiClient, RequestsCarryTheUserAgentTokenAndCompactBody) {
  AsyncRunner runner;
  ApiTestServer server(plain(), [](const ApiTestServer::Request&) {
    return Response::json({{"session_id", "s1"},
                           {"relay_path", "/relay/s1"},
                           {"relay_url", nullptr},
                           {"ticket", nullptr},
                           {"device_noise_key", "a2V5"},
                           {"device_name", "front-desk"},
                           {"numeric_id", "123"}});
  });
  auto client = ApiClient::create(server.url() + "/prefix/", "secret-token");
  ASSERT_TRUE(client);
  SessionRequest body{"22A44B32X60Z", "Y29udHJvbGxlcg==", true, std::nullopt};
  auto reply = runner.run(client->call_json<SessionCreateResponse>("POST", "/api/sessions", body));
  ASSERT_TRUE(reply) << reply.error().chained_text();
  EXPECT_EQ(reply->relay_path, "/relay/s1");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& r = requests[0];
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.target, "/prefix/api/sessions");
  EXPECT_EQ(r.headers.at("user-agent"), "zorvik/0.43.0");
  EXPECT_EQ(r.headers.at("authorization"), "Bearer secret-token");
  EXPECT_EQ(r.headers.at("content-type"), "application/json");
  EXPECT_EQ(r.body,
            R"({"device":"22A44B32X60Z","controller_static":"Y29udHJvbGxlcg==","password":true,)"
            R"("controller_device":null})");
  EXPECT_EQ(r.json()["password"], true);
}

TEST(ApiClient, AnswersOutsideTwoHundredBecomeApiErrors) {
  AsyncRunner runner;
  struct Case {
    Response answer;
    std::string message;
  };
  const Case cases[] = {
      {Response::json({{"error", "no"}}, 403), "no"},
      {{502, "<html>bad gateway</html>", "text/html"}, "502 Bad Gateway"},
      {{599, "{}", "application/json"}, "599 <unknown status code>"},
      {{301, "", "text/plain"}, "301 Moved Permanently"},
  };
  for (const auto& c : cases) {
    ApiTestServer server(plain(), [&](const ApiTestServer::Request&) { return c.answer; });
    auto info = info_from(runner, server.url());
    ASSERT_FALSE(info);
    EXPECT_EQ(info.error().chained_text(), c.message);
    ASSERT_NE(info.error().find_component<ApiError>(), nullptr);
  }
  ApiTestServer trailing(plain(), [](const ApiTestServer::Request&) {
    return Response{200, good_info().dump() + " \r\n\t x", "application/json", false};
  });
  auto info = info_from(runner, trailing.url());
  ASSERT_FALSE(info);
  EXPECT_EQ(info.error().find_component<ApiError>(), nullptr);
  ApiTestServer white(plain(), [](const ApiTestServer::Request&) {
    return Response{200, good_info().dump() + " \r\n\t ", "application/json", false};
  });
  auto good = info_from(runner, white.url());
  ASSERT_TRUE(good) << good.error().chained_text();
  EXPECT_EQ(good->name, "Acme");
}

TEST(ApiClient, AnUntrustedCertificateNamesItsFingerprintUntilTrusted) {
  AsyncRunner runner;
  auto certificate = testsupport::make_test_certificate();
  ASSERT_FALSE(certificate->der.empty());
  ApiTestServer server({certificate->certificate.string(), certificate->key.string()},
                       [](const ApiTestServer::Request&) { return Response::json(good_info()); });
  const std::string fingerprint = certificate->openssl_fingerprint();
  ASSERT_FALSE(fingerprint.empty());
  auto refused = info_from(runner, server.url());
  ASSERT_FALSE(refused);
  const auto* untrusted = refused.error().find_component<UntrustedCertificate>();
  ASSERT_NE(untrusted, nullptr) << refused.error().chained_text();
  EXPECT_EQ(refused.error().chained_text(),
            "untrusted certificate: 127.0.0.1 has a certificate this computer does not know "
            "(self-signed?). Its SHA-256 fingerprint is " +
                fingerprint);
  // A later failure of another kind is not blamed on the certificate still pending.
  std::string closed;
  {
    ApiTestServer gone(plain(), [](const ApiTestServer::Request&) { return Response{}; });
    closed = "https://127.0.0.1:" + std::to_string(gone.port());
  }
  auto unreachable = info_from(runner, closed);
  ASSERT_FALSE(unreachable);
  EXPECT_EQ(unreachable.error().find_component<UntrustedCertificate>(), nullptr);
  EXPECT_EQ(unreachable.error().chained_text(), "cannot reach " + closed + ": Connection refused");

  net::trust_certificate("127.0.0.1", fingerprint);
  auto trusted = info_from(runner, server.url());
  ASSERT_TRUE(trusted) << trusted.error().chained_text();
  EXPECT_EQ(trusted->server_key, "a2V5");
}

TEST(ApiClient, ASilentServerIsGivenUpOnTheClock) {
  AsyncRunner runner;
  ApiTestServer server(plain(), [](const ApiTestServer::Request&) {
    Response r;
    r.silent = true;
    return r;
  });
  auto clock = std::make_shared<ManualClock>();
  ApiOptions options;
  options.clock = clock;
  auto client = ApiClient::create(server.url(), std::nullopt, options);
  ASSERT_TRUE(client);
  auto pending = runner.start(client->server_info());
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (server.requests().empty() || clock->waits().empty()) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline);
    std::this_thread::sleep_for(2ms);
  }
  clock->advance(19s);
  clock->advance(1s);
  auto info = pending.get();
  ASSERT_FALSE(info);
  EXPECT_EQ(info.error().chained_text(),
            "cannot reach " + server.url() + ": the server did not answer within 20 s");
}

// A limit that falls due at the very instant the request ends, however it ends: its sleep,
// cancelled, still reports the deadline reached.
class DueAsTheRequestEnds final : public Clock {
 public:
  time_point now() const override { return std::chrono::steady_clock::now(); }
  std::chrono::system_clock::time_point wall_now() const override {
    return std::chrono::system_clock::now();
  }
  asio::awaitable<bool> sleep_until(time_point) const override {
    base::Notifier never;
    (void)co_await never.wait();
    co_return true;
  }
};

// A proxy that answers at its own time-out: the reply and the limit meet, on a clock that makes
// them meet exactly and then round after round at slightly different instants. Either outcome
// is sound; the limit never closes a socket the finished request has freed.
TEST(ApiClient, AReplyAtTheInstantOfTheLimitIsEitherOutcome) {
  AsyncRunner runner;
  ApiTestServer server(plain(), [](const ApiTestServer::Request&) {
    return Response{504, "proxy time-out", "text/plain", false};
  });
  const std::string answered = "504 Gateway Timeout";
  const std::string limited =
      "cannot reach " + server.url() + ": the server did not answer within 20 s";
  for (int round = 0; round < 20; ++round) {
    ApiOptions options;
    options.clock = std::make_shared<DueAsTheRequestEnds>();
    auto info = info_from(runner, server.url(), std::nullopt, options);
    ASSERT_FALSE(info);
    ASSERT_EQ(info.error().chained_text(), answered);
  }
  constexpr int kRounds = 400;
  for (int round = 0; round < kRounds; ++round) {
    auto clock = std::make_shared<ManualClock>();
    ApiOptions options;
    options.clock = clock;
    auto client = ApiClient::create(server.url(), std::nullopt, options);
    ASSERT_TRUE(client);
    auto pending = runner.start(client->server_info());
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    // The limit's sleeper is in place before the request goes out; the reply may be in already.
    while (server.requests().size() <= static_cast<std::size_t>(20 + round)) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline);
      std::this_thread::yield();
    }
    // A few microseconds more each round, so that the two cross.
    const auto spin_until =
        std::chrono::steady_clock::now() + std::chrono::microseconds(round % 40);
    while (std::chrono::steady_clock::now() < spin_until) {
    }
    clock->advance(kApiTimeLimit);
    auto info = pending.get();
    ASSERT_FALSE(info);
    const std::string text = info.error().chained_text();
    ASSERT_TRUE(text == answered || text == limited) << text;
  }
}

TEST(ApiClient, AReplyBeyondTheBodyLimitIsAnErrorOfItsOwn) {
  AsyncRunner runner;
  ApiTestServer server(plain(), [](const ApiTestServer::Request&) {
    return Response{200, std::string(2000, ' ') + good_info().dump(), "application/json", false};
  });
  ApiOptions options;
  options.body_limit = 1000;
  auto info = info_from(runner, server.url(), std::nullopt, options);
  ASSERT_FALSE(info);
  // The server did answer: not "cannot reach".
  EXPECT_EQ(info.error().chained_text(), "the reply could not be read: body limit exceeded");
  auto whole = info_from(runner, server.url());
  ASSERT_TRUE(whole) << whole.error().chained_text();
}

TEST(ApiClient, TheTokenTravelsOnlyOverTlsOrToThisComputer) {
  AsyncRunner runner;
  ApiTestServer server(plain(),
                       [](const ApiTestServer::Request&) { return Response::json(good_info()); });
  // Plain http to this computer is allowed, with the token.
  auto local = info_from(runner, server.url(), "t0k3n");
  ASSERT_TRUE(local) << local.error().chained_text();
  EXPECT_EQ(server.requests().back().headers.at("authorization"), "Bearer t0k3n");
  // Anywhere else it is refused before anything is sent; without a token the same address
  // would be dialled.
  auto remote = ApiClient::create("http://192.0.2.10", "t0k3n");
  ASSERT_TRUE(remote);
  auto refused = runner.run(remote->server_info());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().chained_text(),
            "the account token is sent only over https, and http://192.0.2.10 is an http "
            "address; use https:// for the server");
  auto bad = info_from(runner, "http://[not a url");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().chained_text().starts_with("cannot reach http://[not a url: invalid URL"))
      << bad.error().chained_text();
}

}  // namespace
}  // namespace zk::client
