// The control client: against the real service end to end, and against hosts that misbehave,
// with its limits on a clock the test drives.
#include <gtest/gtest.h>

#include <poll.h>

#include "control_test_support.hpp"
#include "zk/base/base64.hpp"
#include "zk/testsupport/child_process.hpp"

namespace zorvik::host::control::testing {
namespace {

using namespace std::chrono_literals;

// A loopback listener of the test's own that plays a host, one connection at a time.
class FakeHostSocket {
 public:
  explicit FakeHostSocket(int backlog = 8) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(fd_.get(), backlog), 0);
    socklen_t size = sizeof address;
    ::getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
  }
  std::uint16_t port() const { return port_; }

  // The next connection, waiting at most 20 s for it.
  zk::base::UniqueFd accept() {
    pollfd ready{fd_.get(), POLLIN, 0};
    if (::poll(&ready, 1, 20000) != 1) return zk::base::UniqueFd();
    return zk::base::UniqueFd(::accept4(fd_.get(), nullptr, nullptr, SOCK_CLOEXEC));
  }
  // Reads the request line, then answers `bytes` and closes.
  void answer(std::string_view bytes) {
    zk::base::UniqueFd connection = accept();
    ASSERT_TRUE(connection);
    read_line(connection.get());
    ::send(connection.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
  }
  static std::string read_line(int fd) {
    std::string line;
    char c = 0;
    while (::recv(fd, &c, 1, 0) == 1 && c != '\n')
      line += c;
    return line;
  }

 private:
  zk::base::UniqueFd fd_;
  std::uint16_t port_ = 0;
};

TEST(ControlClient, TalksToTheServiceEndToEnd) {
  ControlHost h;
  TestSession& ann = h.add("ann", zk::proto::AccessLevel::Control);
  ann.take();

  auto status = h.runner.run(request("bar"));
  ASSERT_TRUE(status) << status.error().chained_text();
  ASSERT_EQ(status->sessions.size(), 1u);
  EXPECT_TRUE(h.bar->alive);

  auto reply = h.runner.run(control::command("chat-name", "  Ann  "));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->message, "Saved.");
  EXPECT_EQ(h.host->config().chat_name, "Ann");
  // The session in progress learns it.
  EXPECT_EQ(ann.take(), std::vector<std::string>{"ChatName Ann"});

  // A text with a line feed and a quote travels in one line.
  auto chatted = h.runner.run(send_bar_chat(ann.id, "two\nlines \"quoted\""));
  ASSERT_TRUE(chatted);
  EXPECT_EQ(chatted->chat.back().text, "two\nlines \"quoted\"");
  EXPECT_EQ(ann.take(), std::vector<std::string>{"Chat two\nlines \"quoted\""});

  zk::proto::Mark mark;
  mark.id = 9;
  mark.points = {{0.5f, 0.5f}};
  mark.width = 0.01f;
  const zk::proto::Annotate op = mark;
  h.runner.run([](const zk::proto::Annotate& drawn) -> asio::awaitable<int> {
    co_await send_annotate(drawn);
    co_return 0;
  }(op));
  ASSERT_EQ(h.host->board().marks.size(), 1u);
  EXPECT_EQ(h.host->board().marks[0].id, 9u);

  std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 1, 2, 3};
  h.host->chat_picture_from_viewer(ann.id, "ann", "cat.png", png);
  const std::uint64_t seq = h.host->chat_lines().back().seq;
  auto picture = h.runner.run(fetch_bar_picture(seq));
  ASSERT_TRUE(picture) << picture.error().chained_text();
  ASSERT_TRUE(*picture);
  EXPECT_EQ((*picture)->bytes, png);
  EXPECT_NE((*picture)->name.find("cat.png"), std::string::npos);
  auto none = h.runner.run(fetch_bar_picture(seq + 100));
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);

  h.runner.run([]() -> asio::awaitable<int> {
    co_await send_bar_bye();
    co_return 0;
  }());
  EXPECT_FALSE(h.bar->alive);
}

TEST(ControlClient, AHostThatNeverAnswersTimesOutAfterThirtySeconds) {
  AsyncRunner runner;
  auto clock = std::make_shared<ManualClock>();
  FakeHostSocket fake;
  set_control_port(fake.port());
  auto asked = runner.start(exchange("bar", clock));
  zk::base::UniqueFd held = fake.accept();
  ASSERT_TRUE(held);
  EXPECT_EQ(FakeHostSocket::read_line(held.get()), "bar");
  // The limit counts from after the request was written.
  ASSERT_TRUE(clock->wait_for_deadline(clock->now() + kAnswerLimit));
  clock->advance(kAnswerLimit);
  const auto answer = asked.get();
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().chained_text(), "deadline has elapsed");
}

TEST(ControlClient, TheFarewellGivesUpWithinOneSecond) {
  AsyncRunner runner;
  auto clock = std::make_shared<ManualClock>();
  FakeHostSocket fake;
  set_control_port(fake.port());
  const Instant start = clock->now();
  auto farewell = runner.start([](std::shared_ptr<Clock> c) -> asio::awaitable<int> {
    co_await send_bar_bye(c);
    co_return 0;
  }(clock));
  zk::base::UniqueFd held = fake.accept();
  ASSERT_TRUE(held);
  EXPECT_EQ(FakeHostSocket::read_line(held.get()), "bar-bye");
  ASSERT_TRUE(clock->wait_for_deadline(start + kFarewellLimit));
  clock->advance(kFarewellLimit);
  EXPECT_EQ(farewell.get(), 0);
}

TEST(ControlClient, AConnectThatHangsTimesOutAfterHalfASecond) {
  AsyncRunner runner;
  auto clock = std::make_shared<ManualClock>();
  // A listener that never accepts, its queue full: further connection attempts go unanswered.
  FakeHostSocket fake(0);
  std::vector<zk::base::UniqueFd> fillers;
  for (int i = 0; i < 2; ++i) {
    fillers.emplace_back(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(fake.port());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    (void)::connect(fillers.back().get(), reinterpret_cast<const sockaddr*>(&address),
                    sizeof address);
  }
  set_control_port(fake.port());
  const Instant start = clock->now();
  auto asked = runner.start(exchange("bar", clock));
  ASSERT_TRUE(clock->wait_for_deadline(start + kConnectLimit));
  clock->advance(kConnectLimit);
  const auto answer = asked.get();
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().chained_text(), "deadline has elapsed");
}

TEST(ControlClient, AHostThatClosesGivesNoResponseAndNoHostTheConnectError) {
  AsyncRunner runner;
  {
    FakeHostSocket fake;
    set_control_port(fake.port());
    auto asked = runner.start(exchange("bar"));
    fake.answer("");
    const auto answer = asked.get();
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().chained_text(), "no response");
  }
  // The fake is gone: nothing listens on its port any more.
  const auto refused = runner.run(exchange("bar"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().chained_text(), std::system_category().message(ECONNREFUSED));
}

TEST(ControlClient, AnswersAreReadAsTheRecordsWanted) {
  AsyncRunner runner;
  FakeHostSocket fake;
  set_control_port(fake.port());
  auto ask = [&](auto task, std::string_view bytes) {
    auto handle = runner.start(std::move(task));
    fake.answer(bytes);
    return handle.get();
  };

  // A carriage return before the line feed is not part of the answer; the rest is never read.
  EXPECT_EQ(ask(exchange("board 3"), "null\r\nmore"), "null");
  EXPECT_EQ(ask(exchange("board 3"), "null\n"), "null");
  EXPECT_EQ(ask(exchange("board 3"), "no line feed"), "no line feed");
  EXPECT_FALSE(ask(exchange("board 3"), "\xFF\n"));

  auto none = ask(fetch_bar_picture(4), "null\r\n");
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  auto picture = ask(fetch_bar_picture(4), R"({"session":null,"name":"a.png","data":"+/8="})"
                                           "\n");
  ASSERT_TRUE(picture);
  ASSERT_TRUE(*picture);
  EXPECT_EQ((*picture)->name, "a.png");
  EXPECT_EQ((*picture)->bytes, (std::vector<std::uint8_t>{0xFB, 0xFF}));
  for (const char* data : {"Zh==", "-_8=", "Zg", " Zg=="}) {
    auto bad = ask(fetch_bar_picture(4),
                   fmt::format(R"({{"session":null,"name":"a.png","data":"{}"}})", data) + "\n");
    EXPECT_FALSE(bad) << data;
  }

  // An empty line is no status.
  auto empty = ask(request("bar"), "\n");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().chained_text(), "EOF while parsing a value at line 1 column 0");
  auto reply = ask(control::command("settings", std::nullopt), R"({"ok":true})"
                                                               "\n");
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().chained_text(), "missing field `message` at line 1 column 11");
}

// An answer line may be as long as a request line, and no longer: a listener that answers more
// fails the request rather than filling the client's memory.
TEST(ControlClient, AnAnswerLongerThanTheLineLimitFailsTheRequest) {
  AsyncRunner runner;
  FakeHostSocket fake;
  set_control_port(fake.port());
  struct Case {
    std::size_t size;
    bool line_feed;
    bool read;
  };
  const std::vector<Case> cases = {
      {kMaxRequestLine, true, true},
      {kMaxRequestLine, false, true},
      {kMaxRequestLine + 1, true, false},
      {std::size_t{48} << 20, false, false},
  };
  for (const auto& c : cases) {
    std::string bytes(c.size, 'x');
    if (c.line_feed) bytes += '\n';
    auto handle = runner.start(exchange("bar-picture 1"));
    fake.answer(bytes);
    const auto answer = handle.get();
    if (c.read) {
      ASSERT_TRUE(answer) << c.size << ": " << answer.error().chained_text();
      EXPECT_EQ(answer->size(), c.size);
    } else {
      ASSERT_FALSE(answer) << c.size;
      EXPECT_EQ(answer.error().chained_text(),
                "the host's answer is longer than 4 MiB; it was not read");
    }
  }
}

// Requests go only to a listener of this user or root: another user's program that took the
// port gets nothing of them.
TEST(ControlClient, AChatLineGoesOnlyToAListenerOfThisUserOrRoot) {
  AsyncRunner runner;
  {
    FakeHostSocket ours;
    set_control_port(ours.port());
    auto sent = runner.start(send_bar_chat(7, "private words"));
    zk::base::UniqueFd connection = ours.accept();
    ASSERT_TRUE(connection);
    EXPECT_TRUE(FakeHostSocket::read_line(connection.get()).starts_with("bar-chat "));
    connection.reset();
    (void)sent.get();
  }
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to listen as another user";
  auto user = TestUser::create();
  ASSERT_TRUE(user) << "useradd failed";
  // Listens, says its port, then says what its three connections wrote before closing.
  const std::string script =
      "import socket\n"
      "l = socket.socket(); l.bind(('127.0.0.1', 0)); l.listen(8)\n"
      "print(l.getsockname()[1], flush=True)\n"
      "data = b''\n"
      "for _ in range(3):\n"
      "    c, _ = l.accept(); c.settimeout(5)\n"
      "    try:\n"
      "        while True:\n"
      "            part = c.recv(65536)\n"
      "            if not part: break\n"
      "            data += part\n"
      "    except OSError:\n"
      "        pass\n"
      "print('READ', len(data), flush=True)\n";
  zk::testsupport::ChildProcess theirs({"setpriv", fmt::format("--reuid={}", user->uid),
                                        fmt::format("--regid={}", user->gid), "--clear-groups",
                                        "/usr/bin/python3", "-I", "-c", script});
  ASSERT_TRUE(theirs.started());
  const std::string port = theirs.line();
  ASSERT_FALSE(port.empty());
  set_control_port(static_cast<std::uint16_t>(std::stoi(port)));
  const auto refused = runner.run(send_bar_chat(7, "private words"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().chained_text(),
            "the program on the control port is not this computer's host; nothing was sent to it");
  // Nor does the status poll or a command go there: the bar takes no status from it.
  for (const char* line : {"bar", "bar-control 7 off"}) {
    const auto status = runner.run(request(line));
    ASSERT_FALSE(status) << line;
    EXPECT_EQ(status.error().chained_text(),
              "the program on the control port is not this computer's host; nothing was sent to it");
  }
  EXPECT_EQ(theirs.line(), "READ 0");
  EXPECT_EQ(theirs.wait(), 0);
}

TEST(ControlClient, TheRequestLineIsTheWordAndTheArgumentAfterOneSpace) {
  AsyncRunner runner;
  FakeHostSocket fake;
  set_control_port(fake.port());
  auto seen = [&](auto task) {
    auto handle = runner.start(std::move(task));
    zk::base::UniqueFd connection = fake.accept();
    std::string line = FakeHostSocket::read_line(connection.get());
    connection.reset();
    (void)handle.get();
    return line;
  };
  EXPECT_EQ(seen(control::command("settings", std::nullopt)), "settings");
  EXPECT_EQ(seen(control::command("trust", " h  f ")), "trust  h  f ");
  EXPECT_EQ(seen(fetch_bar_picture(18446744073709551615ULL)), "bar-picture 18446744073709551615");
  EXPECT_EQ(seen(send_bar_chat(3, "a\nb")), R"(bar-chat {"session":3,"text":"a\nb"})");
  EXPECT_EQ(seen(request_str("bar-bye")), "bar-bye");
}

}  // namespace
}  // namespace zorvik::host::control::testing
