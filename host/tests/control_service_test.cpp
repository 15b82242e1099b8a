// The loopback control service over real sockets: lines, several requests per connection, the
// three reply forms, what closes a connection, and who is refused.
#include <gtest/gtest.h>

#include <future>

#include "control_test_support.hpp"
#include "log_capture.hpp"
#include "zorvik/host/control/refusal_runs.hpp"

namespace zorvik::host::control::testing {
namespace {

bool is_status(const std::optional<std::string>& line) {
  return line && HostStatus::deserialize(*line).has_value();
}

std::optional<Reply> as_reply(const std::optional<std::string>& line) {
  if (!line) return std::nullopt;
  auto reply = Reply::deserialize(*line);
  if (!reply) return std::nullopt;
  return *reply;
}

TEST(ControlService, LinesAreTrimmedAndOtherWordsGetTheStatus) {
  ControlHost h;
  RawClient client(h.port);
  ASSERT_TRUE(client.connected());

  // Not commands: the status comes back and the bar is not touched.
  for (const char* line : {"BAR\n", "\n", "   \n", "\t\r\n", "bar-\n", "bars\n"}) {
    ASSERT_TRUE(client.send(line));
    EXPECT_TRUE(is_status(client.line())) << line;
    EXPECT_FALSE(h.bar->alive) << line;
  }
  // The same request, however it is ended or padded.
  for (const char* line : {"bar\r\n", "  bar  \n", "bar\n",
                           "\xC2\xA0"
                           "bar\xE3\x80\x80\n",
                           "bar with words after it\n"}) {
    h.bar->alive = false;
    ASSERT_TRUE(client.send(line));
    const auto answer = client.line();
    ASSERT_TRUE(is_status(answer)) << line;
    EXPECT_TRUE(h.bar->alive) << line;
    EXPECT_EQ(answer->find('\r'), std::string::npos);
  }
  // Carriage returns elsewhere are white space, not line ends.
  h.bar->alive = false;
  ASSERT_TRUE(client.send("bar\r\r\n"));
  EXPECT_TRUE(is_status(client.line()));
  EXPECT_TRUE(h.bar->alive);
}

TEST(ControlService, SeveralRequestsInOneWriteAreAnsweredInOrder) {
  ControlHost h;
  RawClient client(h.port);
  ASSERT_TRUE(client.send("settings\nbar\nboard 0\nannotate {\nsettings\n"));
  const auto first = as_reply(client.line());
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->ok);
  EXPECT_EQ(first->message, "");
  EXPECT_TRUE(is_status(client.line()));
  // The empty board has sequence number 0: the caller's copy is current.
  EXPECT_EQ(client.line(), "null");
  EXPECT_EQ(client.line(), "");
  EXPECT_TRUE(as_reply(client.line()));
  client.end_writing();
  EXPECT_EQ(client.rest(), "");
}

TEST(ControlService, ALastLineWithoutLineFeedIsServedThenTheConnectionEnds) {
  ControlHost h;
  RawClient client(h.port);
  ASSERT_TRUE(client.send("bar\nsettings"));
  client.end_writing();
  EXPECT_TRUE(is_status(client.line()));
  const auto last = as_reply(client.line());
  ASSERT_TRUE(last);
  EXPECT_TRUE(last->ok);
  EXPECT_EQ(client.rest(), "");

  // A carriage return at the very end, without a line feed, is trimmed as white space.
  RawClient again(h.port);
  h.bar->alive = false;
  ASSERT_TRUE(again.send("bar\r"));
  again.end_writing();
  EXPECT_TRUE(is_status(again.line()));
  EXPECT_TRUE(h.bar->alive);
}

TEST(ControlService, ALineThatIsNotUtf8ClosesWithoutAReply) {
  ControlHost h;
  for (std::string bad : {"bar\xFF\n", "\xC0\xAF\n", "settings \xED\xA0\x80\n", "bar\xC3\n"}) {
    RawClient client(h.port);
    // Served requests before it are answered; nothing after it is.
    ASSERT_TRUE(client.send("bar\n" + bad + "bar\n"));
    EXPECT_TRUE(is_status(client.line()));
    EXPECT_EQ(client.rest(), "");
  }
  // A connection that ends before any byte gets nothing either.
  RawClient silent(h.port);
  silent.end_writing();
  EXPECT_EQ(silent.rest(), "");
}

TEST(ControlService, AFailedCommandIsAnsweredAndTheConnectionGoesOn) {
  ControlHost h;
  RawClient client(h.port);
  // The reading error's own text, wrapped.
  const std::pair<std::string, std::string> cases[] = {
      {"apply {\n", "bad settings: " + HostSettings::deserialize("{").error().chained_text()},
      {"add-to-account [\n",
       "bad request: " + AddToAccount::deserialize("[").error().chained_text()},
      {"bar-image 5\n",
       "bad picture: invalid type: integer `5`, expected struct BarPicture at line 1 column 1"},
  };
  for (const auto& [line, message] : cases) {
    ASSERT_TRUE(client.send(line));
    const auto reply = as_reply(client.line());
    ASSERT_TRUE(reply) << line;
    EXPECT_FALSE(reply->ok) << line;
    EXPECT_EQ(reply->message, message);
    // The settings travel on failures too.
    ASSERT_TRUE(reply->settings);
    EXPECT_EQ(reply->settings->device_name, "test-pc");
  }
  ASSERT_TRUE(client.send("bar\n"));
  EXPECT_TRUE(is_status(client.line()));
  EXPECT_TRUE(h.enrolment->calls().empty());
}

TEST(ControlService, ALineBeyondFourMebibytesClosesWithoutAReply) {
  ControlHost h;
  {
    // At the limit: served.
    RawClient client(h.port);
    std::string line = "bar" + std::string(kMaxRequestLine - 3, ' ') + "\n";
    ASSERT_TRUE(client.send(line));
    EXPECT_TRUE(is_status(client.line()));
  }
  {
    // One byte more: closed with nothing written (the rest of what was sent may reset it).
    RawClient client(h.port);
    const std::string line = "bar" + std::string(kMaxRequestLine - 2, ' ') + "\n";
    (void)client.send(line);
    EXPECT_EQ(client.rest(), "");
  }
  // The service goes on with new connections.
  RawClient next(h.port);
  ASSERT_TRUE(next.send("bar\n"));
  EXPECT_TRUE(is_status(next.line()));
}

TEST(ControlService, AReplyThatCannotBeWrittenIsAnEmptyLine) {
  // The status and settings replies are written lossily and never fail; a bare reply is the
  // handler's own, and "annotate" answers an empty line on purpose.
  ControlHost h;
  RawClient client(h.port);
  ASSERT_TRUE(client.send("annotate not json\nbar\n"));
  EXPECT_EQ(client.line(), "");
  EXPECT_TRUE(is_status(client.line()));
}

TEST(ControlService, ConnectionsAreServedAtOnce) {
  ControlHost h;
  // A connection that waits in the middle of a line holds nobody else up.
  RawClient waiting(h.port);
  ASSERT_TRUE(waiting.send("set"));
  RawClient other(h.port);
  ASSERT_TRUE(other.send("bar\n"));
  EXPECT_TRUE(is_status(other.line()));
  ASSERT_TRUE(waiting.send("tings\n"));
  EXPECT_TRUE(as_reply(waiting.line()));
}

TEST(ControlService, ARefusedPeerGetsNoByteAndTheWarningLine) {
  zk::testsupport::LogCapture log;
  ControlHost h(control_config(),
                [](const asio::ip::tcp::endpoint&, std::uint16_t) { return false; });
  RawClient client(h.port);
  (void)client.send("bar\n");
  EXPECT_EQ(client.rest(), "");
  const auto warned = log.matching("refused a control connection from 127.0.0.1:");
  ASSERT_EQ(warned.size(), 1u);
  EXPECT_NE(warned[0].find(": not a program of the person at this computer"), std::string::npos);
  EXPECT_NE(warned[0].find("zorvik::host::control"), std::string::npos);
  EXPECT_FALSE(h.bar->alive);
}

// Refusals come in runs: a line for the first of a run, a sum at most every ten seconds while
// it lasts, and the rest summed up when the next run begins.
TEST(ControlService, RefusalsAreLoggedOncePerRun) {
  zk::testsupport::LogCapture log;
  RefusalRuns runs;
  const Instant start{};
  for (int second = 0; second <= 25; ++second)
    runs.refused("127.0.0.1:4000", start + std::chrono::seconds(second));
  runs.refused("127.0.0.1:4001", start + std::chrono::seconds(40));
  std::vector<std::string> said;
  for (const auto& line : log.matching("zorvik::host::control: refused "))
    said.push_back(line.substr(line.find("refused ")));
  const std::vector<std::string> expected = {
      "refused a control connection from 127.0.0.1:4000: not a program of the person at this "
      "computer\n",
      "refused 10 more control connections of other programs\n",
      "refused 10 more control connections of other programs\n",
      "refused 5 more control connections of other programs\n",
      "refused a control connection from 127.0.0.1:4001: not a program of the person at this "
      "computer\n",
  };
  EXPECT_EQ(said, expected);
}

// Many refused peers at once: each is closed, and the person's own program is served meanwhile.
TEST(ControlService, RefusedPeersInNumbersLeaveAnAdmittedOneServed) {
  zk::testsupport::LogCapture log;
  // Every second peer is someone else's.
  auto checks = std::make_shared<std::atomic<int>>(0);
  ControlHost h(control_config(), [checks](const asio::ip::tcp::endpoint&, std::uint16_t) {
    return checks->fetch_add(1) % 2 == 0;
  });
  std::vector<std::unique_ptr<RawClient>> clients;
  for (int i = 0; i < 400; ++i)
    clients.push_back(std::make_unique<RawClient>(h.port));
  std::size_t served = 0;
  std::size_t closed = 0;
  for (auto& client : clients) {
    if (!client->send("bar\n")) {
      ++closed;
      continue;
    }
    if (client->line()) {
      ++served;
    } else {
      ++closed;
    }
  }
  EXPECT_EQ(served + closed, clients.size());
  EXPECT_GT(served, 0U);
  EXPECT_GT(closed, 0U);
  EXPECT_EQ(log.matching("refused a control connection from").size(), 1U);
}

TEST(ControlService, ThePeerCheckIsAskedWithThePeerAndTheListenPort) {
  auto asked = std::make_shared<std::vector<std::pair<asio::ip::tcp::endpoint, std::uint16_t>>>();
  auto mutex = std::make_shared<std::mutex>();
  ControlHost h(control_config(),
                [asked, mutex](const asio::ip::tcp::endpoint& peer, std::uint16_t port) {
                  std::lock_guard lock(*mutex);
                  asked->emplace_back(peer, port);
                  return true;
                });
  RawClient client(h.port);
  ASSERT_TRUE(client.send("bar\n"));
  EXPECT_TRUE(is_status(client.line()));
  std::lock_guard lock(*mutex);
  ASSERT_EQ(asked->size(), 1u);
  EXPECT_EQ(asked->front().first.address(), asio::ip::address_v4::loopback());
  EXPECT_NE(asked->front().first.port(), h.port);
  EXPECT_EQ(asked->front().second, h.port);
}

TEST(ControlService, PeerChecksDoNotWaitBehindTheSessionsFileWork) {
  ControlHost h;
  // The pool for blocking work taken by a job that does not end, as an upload stuck on its name
  // once held it: the session bar is still answered.
  std::promise<void> gate;
  std::shared_future<void> released = gate.get_future().share();
  asio::post(h.blocking, [released] { released.wait(); });
  EXPECT_TRUE(is_status(h.ask("status"))) << h.ask("status");
  gate.set_value();
}

TEST(ControlService, AnAdmittedConnectionThatStaysIdleIsClosed) {
  ControlHost h;
  const std::size_t others = h.clock->sleepers();
  // Each held one descriptor for as long as it stayed open.
  std::vector<std::unique_ptr<RawClient>> idle;
  for (int i = 0; i < 50; ++i)
    idle.push_back(std::make_unique<RawClient>(h.port));
  RawClient served(h.port);
  ASSERT_TRUE(served.send("status\n"));
  EXPECT_TRUE(is_status(served.line()));
  // Every one checked and waiting for its request.
  ASSERT_TRUE(h.clock->wait_for_sleepers(others + 51));
  // A request within the limit is served, and its connection waits anew.
  h.clock->advance(kIdleLimit - std::chrono::seconds(1));
  ASSERT_TRUE(served.send("status\n"));
  EXPECT_TRUE(is_status(served.line()));
  h.clock->advance(std::chrono::seconds(1));
  for (auto& client : idle)
    EXPECT_TRUE(client->ended());
  ASSERT_TRUE(served.send("status\n"));
  EXPECT_TRUE(is_status(served.line()));
  ASSERT_TRUE(h.clock->wait_for_sleepers(others + 1));
  h.clock->advance(kIdleLimit);
  EXPECT_TRUE(served.ended());
}

TEST(ControlService, OnlyLoopbackAddressesAreLoopbackPeers) {
  using asio::ip::make_address;
  EXPECT_TRUE(is_loopback_peer(make_address("127.0.0.1")));
  EXPECT_TRUE(is_loopback_peer(make_address("127.255.0.9")));
  EXPECT_TRUE(is_loopback_peer(make_address("::1")));
  EXPECT_FALSE(is_loopback_peer(make_address("128.0.0.1")));
  EXPECT_FALSE(is_loopback_peer(make_address("10.0.0.1")));
  EXPECT_FALSE(is_loopback_peer(make_address("::")));
  EXPECT_FALSE(is_loopback_peer(make_address("::ffff:127.0.0.1")));
  EXPECT_FALSE(is_loopback_peer(make_address("fe80::1")));
}

}  // namespace
}  // namespace zorvik::host::control::testing
