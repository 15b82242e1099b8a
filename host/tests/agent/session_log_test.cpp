// Session logs: what a log keeps, how it closes, and its one upload to the test server, whose
// replies decide each outcome's log line.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "../host_test_support.hpp"
#include "../log_capture.hpp"
#include "zk/base/base64.hpp"
#include "zk/net/cert_pinning.hpp"
#include "zk/net/signature.hpp"
#include "zk/testsupport/async_runner.hpp"
#include "zk/testsupport/temp_dir.hpp"
#include "zk/testsupport/test_certificate.hpp"
#include "zk/testsupport/test_server.hpp"
#include "zorvik/host/session_log/host_logs.hpp"
#include "zorvik/host/session_log/session_log.hpp"
#include "zorvik/host/session_log/upload.hpp"

namespace zorvik::session_log {
namespace {

using zk::testsupport::TestServer;
using Event = zk::client::SessionLogEvent;

// A wall clock the test sets.
struct TestClock {
  std::shared_ptr<std::int64_t> now = std::make_shared<std::int64_t>(1700000000);
  zk::net::UnixClock fn() const {
    return [now = now] { return *now; };
  }
};

// Runs a task without a result to its end.
void run(zk::testsupport::AsyncRunner& runner, boost::asio::awaitable<void> task) {
  runner.run([](boost::asio::awaitable<void> t) -> boost::asio::awaitable<int> {
    co_await std::move(t);
    co_return 0;
  }(std::move(task)));
}

std::string read_fixture(const std::string& name) {
  std::ifstream in(std::string(ZK_SOURCE_DIR) + "/host/tests/fixtures/" + name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::array<std::uint8_t, 32> seed(std::uint8_t fill) {
  std::array<std::uint8_t, 32> s{};
  s.fill(fill);
  return s;
}

// The test server knows the device "dev-1" with this identity key.
struct Fixture {
  Fixture() {
    keys = settings::DeviceKeys::generate();
    auto signing = zk::net::signing_key_from_base64(keys.identity_secret);
    TestServer::Device d;
    d.device_id = "dev-1";
    d.numeric_id = "22A44B32X60Z";
    d.identity_key = zk::base::base64_encode(signing->verifying_key().bytes());
    server.add_device(d);
  }
  std::unique_ptr<zk::testsupport::TestCertificate> certificate =
      zk::testsupport::make_test_certificate();
  TestServer server{{certificate->certificate.string(), certificate->key.string(), seed(1), 0}};
  settings::DeviceKeys keys;
  zk::testsupport::AsyncRunner runner;

  void trust() { zk::net::trust_certificate("127.0.0.1", certificate->openssl_fingerprint()); }
};

TEST(SessionLog, PicturesAreKeptUpToSixteenMebibytesOfRawBytes) {
  SessionLog log;
  const std::vector<std::uint8_t> half(8u << 20, 0x42);
  log.add_picture("Ana", "one.png", half);
  log.add_picture("Ana", "two.png", half);
  EXPECT_EQ(log.picture_bytes(), kMaxPictureBytes);
  const std::vector<std::uint8_t> one(1, 0x01);
  log.add_picture("Ana", "three.png", one);
  EXPECT_EQ(log.picture_bytes(), kMaxPictureBytes);
  Upload upload = log.finish(Side::Host, "pc", std::nullopt, "Ana");
  ASSERT_EQ(upload.images.size(), 2U);
  EXPECT_EQ(upload.images[1].name, "two.png");
  EXPECT_EQ(upload.images[0].data.size(), 11184812U);
  ASSERT_EQ(upload.events.size(), 4U);
  EXPECT_EQ(upload.events[2].text, "three.png (not kept: the log is full)");
  EXPECT_EQ(upload.events[2].kind, Kind::Picture);
}

TEST(SessionLog, ARefusedPictureLeavesRoomForASmallerOne) {
  SessionLog log;
  log.add_picture("Ana", "big", std::vector<std::uint8_t>(kMaxPictureBytes - 10, 0));
  log.add_picture("Ana", "refused", std::vector<std::uint8_t>(11, 0));
  log.add_picture("Ana", "fits", std::vector<std::uint8_t>(10, 0));
  EXPECT_EQ(log.picture_bytes(), kMaxPictureBytes);
  Upload upload = log.finish(Side::Controller, "pc", "22A44B32X60Z", "Ana");
  ASSERT_EQ(upload.images.size(), 2U);
  EXPECT_EQ(upload.images[1].name, "fits");
  EXPECT_EQ(upload.side, Side::Controller);
}

TEST(SessionLog, AClockBefore1970StampsZeroAndTheEndComesLast) {
  TestClock clock;
  *clock.now = -5;
  SessionLog log(clock.fn());
  log.record(Kind::Start, "Ana", "connected (direct from 10.0.0.9)");
  *clock.now = 1700000000;
  log.record(Kind::Chat, "Ana", "hello");
  *clock.now = 1700000009;
  Upload upload = log.finish(Side::Host, "pc", std::nullopt, "Ana");
  EXPECT_EQ(upload.started_at, 0);
  EXPECT_EQ(upload.ended_at, 1700000009);
  EXPECT_EQ(upload.events, (std::vector<Event>{
                               {0, Kind::Start, "Ana", "connected (direct from 10.0.0.9)"},
                               {1700000000, Kind::Chat, "Ana", "hello"},
                               {1700000009, Kind::End, "", "the session ended"},
                           }));
  EXPECT_EQ(upload.device_proof, std::nullopt);
}

TEST(SessionLog, AFloodOfEventsEndsInOneNoteThatTheLogIsFull) {
  SessionLog log;
  for (std::size_t i = 0; i < kMaxEvents + 500; ++i)
    log.record(Kind::Chat, "Eve", "spam");
  log.add_picture("Eve", "late.png", std::vector<std::uint8_t>(10, 0));
  EXPECT_EQ(log.picture_bytes(), 0U);
  Upload upload = log.finish(Side::Host, "pc", std::nullopt, "Eve");
  ASSERT_EQ(upload.events.size(), kMaxEvents + 1);
  EXPECT_EQ(upload.events[kMaxEvents - 1].text, kFullNote);
  EXPECT_EQ(upload.events.back().kind, Kind::End);
  EXPECT_TRUE(upload.images.empty());

  // Text counts too: a few huge messages fill it as well.
  SessionLog wordy;
  const std::string megabyte(1u << 20, 'x');
  for (int i = 0; i < 10; ++i)
    wordy.record(Kind::Chat, "Eve", megabyte);
  Upload second = wordy.finish(Side::Host, "pc", std::nullopt, "Eve");
  ASSERT_EQ(second.events.size(), 9U);
  EXPECT_EQ(second.events[7].text, kFullNote);
}

TEST(SessionLog, OneUploadWhoseProofHoldsAndWhoseBodyKeepsItsOrder) {
  Fixture f;
  f.trust();
  TestClock clock;
  SessionLog log(clock.fn());
  log.record(Kind::Start, "Zoë", "connected (via server (zoë))");
  *clock.now = 1700000050;
  log.record(Kind::Chat, "Zoë", "hi\tthere \\ \x01");
  const std::vector<std::uint8_t> picture = {0x89, 'P', 'N'};
  log.add_picture("Zoë", "a.png", picture);
  *clock.now = 1700000100;
  Upload upload = log.finish(Side::Host, "Reception \"front\"", "22A44B32X60Z", "Zoë");
  sign_device_proof(upload, "dev-1", f.keys.identity_secret, clock.fn());
  ASSERT_TRUE(upload.device_proof);
  const std::string signature = upload.device_proof->signature;

  zk::testsupport::LogCapture capture;
  run(f.runner, upload_session_log(std::move(upload), f.server.url(), std::nullopt));
  const auto logs = f.server.session_logs();
  ASSERT_EQ(logs.size(), 1U);
  EXPECT_TRUE(logs[0].proof_valid);
  EXPECT_TRUE(logs[0].kept);
  std::string body = logs[0].body;
  const auto at = body.find(signature);
  ASSERT_NE(at, std::string::npos);
  body.replace(at, signature.size(), "SIGNATURE");
  EXPECT_EQ(body, read_fixture("session_log_upload.json"));
  const auto requests = f.server.requests();
  ASSERT_EQ(requests.size(), 1U);
  EXPECT_EQ(requests[0].target, "/api/session-logs");
  EXPECT_EQ(requests[0].headers.at("content-type"), "application/json");
  EXPECT_EQ(requests[0].headers.count("authorization"), 0U);
  EXPECT_EQ(capture
                .matching(" INFO zorvik::session_log: connection log sent to " + f.server.url() +
                          " (4 events)")
                .size(),
            1U);
}

TEST(SessionLog, AProofIsTakenOnceAndABadKeyLeavesNone) {
  Fixture f;
  f.trust();
  TestClock clock;
  auto make = [&] {
    SessionLog log(clock.fn());
    return log.finish(Side::Host, "pc", std::nullopt, "Ana");
  };
  Upload first = make();
  sign_device_proof(first, "dev-1", f.keys.identity_secret, clock.fn());
  Upload again = first;
  EXPECT_TRUE(*f.runner.run(send_session_log(std::move(first), f.server.url(), std::nullopt)));
  auto replayed = f.runner.run(send_session_log(std::move(again), f.server.url(), std::nullopt));
  ASSERT_FALSE(replayed);
  EXPECT_EQ(replayed.error().chained_text(), "this device proof was used before");

  Upload unsigned_upload = make();
  sign_device_proof(unsigned_upload, "dev-1", "not a key", clock.fn());
  EXPECT_EQ(unsigned_upload.device_proof, std::nullopt);
}

TEST(SessionLog, EachReplyGivesItsLogLine) {
  struct Case {
    unsigned status;
    std::string body;
    std::string line;
  };
  Fixture f;
  f.trust();
  const std::string url = f.server.url();
  const std::vector<Case> cases = {
      {200, R"({"kept":true})", " INFO zorvik::session_log: connection log sent to " + url},
      {200, R"({"kept":false})",
       " INFO zorvik::session_log: " + url + " does not keep this connection log"},
      {200, R"({"kept":"yes"})",
       " INFO zorvik::session_log: " + url + " does not keep this connection log"},
      {200, R"({})", " INFO zorvik::session_log: " + url + " does not keep this connection log"},
      {200, "not json", " INFO zorvik::session_log: " + url + " does not keep this connection log"},
      {500, "", " WARN zorvik::session_log: cannot send the connection log to " + url + ": 500"},
      {403, R"({"error":"denied"})",
       " WARN zorvik::session_log: cannot send the connection log to " + url + ": denied"},
      {502, R"({"error":7})",
       " WARN zorvik::session_log: cannot send the connection log to " + url + ": 502"},
  };
  for (const Case& c : cases) {
    f.server.set_override([&](const TestServer::Request&) {
      return std::optional<TestServer::Reply>({c.status, c.body, false});
    });
    zk::testsupport::LogCapture capture;
    SessionLog log;
    run(f.runner,
        upload_session_log(log.finish(Side::Host, "pc", std::nullopt, "Ana"), url, std::nullopt));
    const auto lines = capture.matching("zorvik::session_log");
    ASSERT_EQ(lines.size(), 1U) << c.body;
    EXPECT_NE(lines[0].find(c.line), std::string::npos) << lines[0];
  }
}

TEST(SessionLog, AnUnreachableOrUntrustedServerIsOneWarning) {
  Fixture f;
  zk::testsupport::LogCapture capture;
  SessionLog log;
  // Not trusted yet: the warning names the certificate.
  run(f.runner, upload_session_log(log.finish(Side::Host, "pc", std::nullopt, "Ana"),
                                   f.server.url(), std::nullopt));
  const auto lines = capture.matching("cannot send the connection log to");
  ASSERT_EQ(lines.size(), 1U);
  EXPECT_NE(lines[0].find("untrusted certificate: 127.0.0.1"), std::string::npos) << lines[0];
  EXPECT_TRUE(f.server.session_logs().empty());
}

TEST(SessionLog, TheUploadGivesUpAfterItsTimeLimit) {
  Fixture f;
  f.trust();
  f.server.set_override([](const TestServer::Request&) {
    return std::optional<TestServer::Reply>({0, "", true});
  });
  auto clock = std::make_shared<zk::client::ManualClock>();
  zk::client::ApiOptions options;
  options.clock = clock;
  SessionLog log;
  auto handle = f.runner.start(send_session_log(log.finish(Side::Host, "pc", std::nullopt, "Ana"),
                                                f.server.url(), std::string("token"), options));
  ASSERT_TRUE(f.server.wait_until([&] { return f.server.requests().size() == 1; }));
  // Not given up at 299 s.
  while (clock->waits().empty())
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(clock->waits()[0], kUploadLimit);
  clock->advance(kUploadLimit);
  auto result = handle.get();
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().chained_text().find("did not answer within 300 s"), std::string::npos)
      << result.error().chained_text();
  EXPECT_EQ(f.server.requests()[0].headers.at("authorization"), "Bearer token");
}

// The host's logs: a session of an enrolled computer whose policy keeps logs is logged from its
// start and uploaded, signed, to the server of the link it began under, and only there.
class HostLogs : public ::testing::Test {
 protected:
  void start(settings::Config config) {
    host::Host::Parts parts;
    parts.executor = f.runner.executor();
    parts.data_folder = data_.path();
    parts.config = std::move(config);
    parts.bar = std::make_shared<host::testing::RecordingBar>(journal);
    parts.seams = host::default_host_seams();
    parts.seams.clock = std::make_shared<host::ManualClock>();
    parts.seams.session_logs = host_session_logs();
    parts.seams.os_description = [] { return std::string("Linux (test)"); };
    auto [h, e] = host::Host::create(std::move(parts));
    h_ = std::move(h);
    events_ = std::make_unique<host::EventReceiver>(std::move(e));
  }
  std::uint64_t add(std::string name) {
    auto [sender, receiver] = zk::base::make_queue<zk::proto::HostToController>();
    receivers_.push_back(std::make_unique<host::MessageReceiver>(std::move(receiver)));
    host::SessionSummary summary;
    summary.peer = std::move(name);
    summary.level = "view";
    summary.via = "via server (ana)";
    return h_->register_session(summary, host::SessionAccess{}, sender).id;
  }
  settings::Config enrolled() {
    settings::Config config = host::testing::test_config();
    config.keys = f.keys;
    settings::DevicePolicy policy;
    policy.keep_logs = true;
    config.server = host::testing::enrolled_link(policy);
    config.server->url = f.server.url();
    return config;
  }

  Fixture f;
  std::shared_ptr<host::testing::Journal> journal = std::make_shared<host::testing::Journal>();
  zk::testsupport::TempDir data_;
  std::shared_ptr<host::Host> h_;
  std::unique_ptr<host::EventReceiver> events_;
  std::vector<std::unique_ptr<host::MessageReceiver>> receivers_;
};

TEST_F(HostLogs, ASessionIsLoggedAndUploadedSigned) {
  f.trust();
  start(enrolled());
  const auto id = add("Ana");
  h_->log_session_event(id, host::SessionLogKind::Chat, "Ana", "hello");
  h_->end_session(id);
  ASSERT_TRUE(f.server.wait_until([&] { return f.server.session_logs().size() == 1; }));
  const auto log = f.server.session_logs()[0];
  EXPECT_TRUE(log.proof_valid);
  const auto body = nlohmann::json::parse(log.body);
  EXPECT_EQ(body["side"], "host");
  EXPECT_EQ(body["computer"], "test-pc");
  EXPECT_EQ(body["computer_id"], "123456789");
  EXPECT_EQ(body["peer"], "Ana");
  ASSERT_EQ(body["events"].size(), 3U);
  EXPECT_EQ(body["events"][0]["text"], "connected (via server (ana))");
  EXPECT_EQ(body["events"][1]["text"], "hello");
  EXPECT_EQ(body["events"][2]["kind"], "end");
}

TEST_F(HostLogs, ALogGoesNowhereOnceTheComputerJoinedAnotherServer) {
  f.trust();
  start(enrolled());
  const auto first = add("Ana");
  const auto second = add("Bo");
  // Enrolled elsewhere meanwhile: same kind of link, another device and server.
  EXPECT_TRUE(h_->settings().update([](settings::Config& c) {
    c.server->device_id = "dev-9";
    c.server->url = "https://other.example.org";
  }));
  h_->end_session(first);
  // And back: a log follows only the link it began under.
  EXPECT_TRUE(h_->settings().update([&](settings::Config& c) {
    c.server->device_id = "dev-1";
    c.server->url = f.server.url();
  }));
  h_->end_session(second);
  // The server lists a request once it has answered it, after the log it keeps.
  ASSERT_TRUE(f.server.wait_until(
      [&] { return f.server.session_logs().size() == 1 && !f.server.requests().empty(); }));
  EXPECT_EQ(nlohmann::json::parse(f.server.session_logs()[0].body)["peer"], "Bo");
  EXPECT_EQ(f.server.requests().size(), 1U);
}

}  // namespace
}  // namespace zorvik::session_log
