// The direct listener on loopback, with real controllers (the controller side of the handshake)
// and a small session runner in place of the session engine: it registers the session, forwards
// the host state's messages and hands control requests and answers to the host state.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "../../net/tests/async_runner.hpp"
#include "host_test_support.hpp"
#include "log_capture.hpp"
#include "zk/net/secure_connect.hpp"
#include "zk/proto/handshake_error.hpp"
#include "zk/proto/messages.hpp"
#include "zorvik/host/direct.hpp"

namespace zorvik::host::testing {
namespace {

using asio::ip::tcp;
using namespace std::chrono_literals;
using namespace asio::experimental::awaitable_operators;
using zk::net::secure::ConnectedHost;
namespace tc = zk::proto::to_controller;
namespace th = zk::proto::to_host;

constexpr auto kNoThrow = asio::as_tuple(asio::use_awaitable);

std::uint16_t free_port() {
  asio::io_context io;
  tcp::acceptor probe(io, tcp::endpoint(asio::ip::address_v4::any(), 0));
  return probe.local_endpoint().port();
}

// What the session engine does as far as these tests need it.
asio::awaitable<zk::Status> test_session(std::shared_ptr<Host> host,
                                         zk::net::secure::AcceptedPeer peer, std::string via) {
  auto [sender, receiver] = zk::base::make_queue<zk::proto::HostToController>();
  SessionAccess access;
  access.protocol = peer.peer_version.protocol;
  access.access_level = peer.level;
  SessionSummary summary{0, peer.peer_name, "view", via, false};
  const RegisteredSession registered = host->register_session(summary, access, sender);
  const bool controls = host->claim_control_if_free(registered.id);
  host->set_session_level(registered.id, controls ? peer.level : zk::proto::AccessLevel::View);
  if (controls) (void)sender.push(tc::Access{peer.level, std::nullopt});

  auto reader = [&]() -> asio::awaitable<void> {
    for (;;) {
      auto bytes = co_await peer.channel.receiver.recv_bytes();
      if (!bytes) co_return;
      auto message = zk::proto::decode_controller_to_host(*bytes);
      if (!message) continue;
      if (std::holds_alternative<th::AskControl>(*message)) host->ask_control(registered.id);
      if (auto* a = std::get_if<th::AnswerQuestion>(&*message)) {
        host->answer_question(a->id, a->allow, AnsweredBy::controller(registered.id));
      }
    }
  };
  auto writer = [&]() -> asio::awaitable<void> {
    while (auto message = co_await receiver.async_pop()) {
      if (!co_await peer.channel.sender.send(*message)) co_return;
    }
  };
  co_await ((reader() || writer()) || registered.disconnect->wait());
  host->end_session(registered.id);
  co_return zk::Status{};
}

zk::net::SecretKey controller_key() {
  std::array<std::uint8_t, 32> bytes{};
  bytes.fill(0x22);
  bytes[0] &= 0xF8;
  return zk::net::SecretKey(std::span<const std::uint8_t, 32>(bytes));
}

asio::awaitable<zk::Result<ConnectedHost>> dial(std::uint16_t port, std::string name,
                                                std::string password) {
  tcp::socket socket(co_await asio::this_coro::executor);
  auto [ec] = co_await socket.async_connect({asio::ip::address_v4::loopback(), port}, kNoThrow);
  if (ec) co_return zk::fail(zk::Error::from_text(ec.message()));
  zk::net::secure::ConnectCredential credential = zk::net::secure::PasswordCredential{password};
  zk::net::Carrier carrier = zk::net::Carrier::direct(std::move(socket));
  co_return co_await zk::net::secure::connect(std::move(carrier), std::move(name), controller_key(),
                                              std::move(credential), std::nullopt);
}

asio::awaitable<zk::Result<zk::proto::HostToController>> next_message(ConnectedHost& c) {
  auto bytes = co_await c.channel.receiver.recv_bytes();
  if (!bytes) co_return zk::fail(std::move(bytes.error()));
  auto message = zk::proto::decode_host_to_controller(*bytes);
  if (!message) co_return zk::fail(zk::Error::from_text("undecodable"));
  co_return std::move(*message);
}

asio::awaitable<zk::Status> send(ConnectedHost& c, zk::proto::ControllerToHost message) {
  co_return co_await c.channel.sender.send_bytes(zk::proto::encode(message));
}

// A connection that says nothing: what arrives before the host closes it.
asio::awaitable<std::size_t> bytes_until_closed(tcp::socket& socket) {
  std::array<std::uint8_t, 4096> buffer{};
  std::size_t total = 0;
  for (;;) {
    auto [ec, n] = co_await socket.async_read_some(asio::buffer(buffer), kNoThrow);
    total += n;
    if (ec) co_return total;
  }
}

asio::awaitable<tcp::socket> raw_connect(std::uint16_t port) {
  tcp::socket socket(co_await asio::this_coro::executor);
  auto [ec] = co_await socket.async_connect({asio::ip::address_v4::loopback(), port}, kNoThrow);
  EXPECT_FALSE(ec) << ec.message();
  co_return socket;
}

asio::awaitable<int> listen_once(std::shared_ptr<Host> host, StopReceiver stop,
                                 std::uint16_t port) {
  co_await direct::listen(std::move(host), std::move(stop), port);
  co_return 0;
}

bool wrong_password(const zk::Result<ConnectedHost>& r) {
  if (r) return false;
  const auto* kind = zk::proto::find_handshake_error(r.error());
  return kind && kind->is<zk::proto::HandshakeError::WrongPassword>();
}

class DirectListener : public ::testing::Test {
 protected:
  void SetUp() override { start_host(); }

  void start_host() {
    host.reset();
    settings::Config config = test_config();
    config.allow_direct = true;
    config.direct_port = port;
    Host::Parts parts;
    parts.executor = runner.executor();
    parts.config = config;
    parts.bar = std::make_shared<RecordingBar>(std::make_shared<Journal>());
    parts.seams = default_host_seams();
    parts.seams.clock = clock;
    parts.seams.os_description = [] { return std::string("Linux (test)"); };
    parts.seams.run_session = test_session;
    auto [h, e] = Host::create(std::move(parts));
    host = std::move(h);
    events = std::make_unique<EventReceiver>(std::move(e));
    host->new_password();
  }

  // Waits on the event channel until `ready` holds, for at most 20 s of real time.
  template <class F>
  bool wait_until(F ready) {
    const auto give_up = std::chrono::steady_clock::now() + 20s;
    while (!ready()) {
      if (std::chrono::steady_clock::now() > give_up) return false;
      events->pop_wait_for(20ms);
    }
    return true;
  }
  bool listening() {
    return wait_until([&] { return host->status().direct_port == port; });
  }
  std::string password() const { return host->status().otp; }

  std::uint16_t port = free_port();
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  zk::net::testing::AsyncRunner runner{3};
  std::shared_ptr<Host> host;
  std::unique_ptr<EventReceiver> events;
};

TEST_F(DirectListener, TheFirstControlsTheSecondViewsAndItsQuestionTimesOut) {
  host->start_services();
  ASSERT_TRUE(listening());
  auto first = runner.run(dial(port, "Ana", password()));
  ASSERT_TRUE(first) << first.error().chained_text();
  auto granted = runner.run(next_message(*first));
  ASSERT_TRUE(granted);
  EXPECT_EQ(std::get<tc::Access>(*granted).level, zk::proto::AccessLevel::Control);
  auto second = runner.run(dial(port, "Bo", password()));
  ASSERT_TRUE(second) << second.error().chained_text();
  ASSERT_TRUE(wait_until([&] { return host->status().sessions.size() == 2; }));
  const HostStatus status = host->status();
  EXPECT_EQ(status.sessions[0].level, "control");
  EXPECT_EQ(status.sessions[1].level, "view");
  EXPECT_EQ(status.sessions[1].via, "direct from 127.0.0.1");

  ASSERT_TRUE(runner.run(send(*second, th::AskControl{})));
  auto asked = runner.run(next_message(*second));
  ASSERT_TRUE(asked);
  EXPECT_EQ(std::get<tc::Notice>(*asked).text, "Asking Ana to hand over control…");
  auto request = runner.run(next_message(*first));
  ASSERT_TRUE(request);
  EXPECT_EQ(std::get<tc::ControlRequest>(*request), (tc::ControlRequest{1, "Bo"}));

  ASSERT_TRUE(clock->wait_for_deadline(clock->now() + kQuestionTimeout));
  clock->advance(kQuestionTimeout);
  auto refused = runner.run(next_message(*second));
  ASSERT_TRUE(refused);
  EXPECT_EQ(std::get<tc::Access>(*refused),
            (tc::Access{zk::proto::AccessLevel::View, "Nobody answered: control was not given."}));
  // A late answer of the controller changes nothing.
  ASSERT_TRUE(runner.run(send(*first, th::AnswerQuestion{1, true})));
  { ConnectedHost gone = std::move(*first); }
  ASSERT_TRUE(wait_until([&] { return host->status().sessions.size() == 1; }));
  EXPECT_EQ(host->status().sessions[0].level, "view");
}

TEST_F(DirectListener, FiveWrongPasswordsLockTheAddressForAMinute) {
  platform_test::LogCapture log;
  host->start_services();
  ASSERT_TRUE(listening());
  for (std::size_t i = 0; i < 5; ++i) {
    auto attempt = runner.run(dial(port, "Eve", "wrong one"));
    EXPECT_TRUE(wrong_password(attempt)) << i;
    // The host counts the failure once its side of the handshake has ended.
    ASSERT_TRUE(wait_until([&] { return log.matching("failed: ").size() == i + 1; }));
    clock->advance(50s);
  }
  // Refused before the host says a word.
  auto socket = runner.run(raw_connect(port));
  EXPECT_EQ(runner.run(bytes_until_closed(socket)), 0U);
  ASSERT_TRUE(wait_until([&] { return !log.matching("too many failed attempts").empty(); }));
  const auto lines = log.matching("rejecting 127.0.0.1:");
  ASSERT_EQ(lines.size(), 1U);
  EXPECT_NE(lines[0].find(" WARN zorvik::host: rejecting 127.0.0.1:"), std::string::npos)
      << lines[0];
  EXPECT_FALSE(runner.run(dial(port, "Ana", password())));
  // 60 s after the fifth failure the address may try again.
  clock->advance(10s);
  auto later = runner.run(dial(port, "Ana", password()));
  EXPECT_TRUE(later) << later.error().chained_text();
}

TEST_F(DirectListener, ParallelGuessesCannotPassTheLimit) {
  host->start_services();
  ASSERT_TRUE(listening());
  std::vector<zk::net::testing::AsyncRunner::Handle<zk::Result<ConnectedHost>>> attempts;
  for (int i = 0; i < 20; ++i)
    attempts.push_back(runner.start(dial(port, "Eve", fmt::format("guess {}", i))));
  int wrong = 0;
  for (auto& a : attempts) {
    auto result = a.get();
    ASSERT_FALSE(result);
    if (wrong_password(result)) ++wrong;
  }
  EXPECT_GE(wrong, 1);
  EXPECT_LE(wrong, 5);
  EXPECT_TRUE(host->too_many_failures(asio::ip::make_address("127.0.0.1")) || wrong < 5);
}

TEST_F(DirectListener, SilentAndGarbledPeersAreDroppedUncounted) {
  platform_test::LogCapture log;
  host->start_services();
  ASSERT_TRUE(listening());
  // Silent: the host's hello arrives, then nothing until the answer has been awaited 10 s.
  auto silent = runner.run(raw_connect(port));
  auto waiting = runner.start(bytes_until_closed(silent));
  ASSERT_TRUE(clock->wait_for_deadline(clock->now() + direct::kHandshakeStepLimit));
  clock->advance(direct::kHandshakeStepLimit - 1s);
  EXPECT_TRUE(log.matching("timed out").empty());
  clock->advance(1s);
  EXPECT_GT(waiting.get(), 0U);
  ASSERT_TRUE(wait_until([&] { return !log.matching("timed out").empty(); }));

  // A length of 4 GiB fails at once, as does a frame that is no hello. (Each is the first of a
  // run of such lines, and so written.)
  const std::vector<std::vector<std::uint8_t>> garbage = {
      {0xFF, 0xFF, 0xFF, 0xFF}, {0x00, 0x00, 0x00, 0x05, 'h', 'e', 'l', 'l', 'o'}};
  for (std::size_t i = 0; i < garbage.size(); ++i) {
    clock->advance(kLineRunGap);
    auto socket = runner.run(raw_connect(port));
    asio::write(socket, asio::buffer(garbage[i]));
    EXPECT_GT(runner.run(bytes_until_closed(socket)), 0U);
    ASSERT_TRUE(wait_until([&] { return log.matching("failed: ").size() == i + 1; }));
  }
  EXPECT_FALSE(host->too_many_failures(asio::ip::make_address("127.0.0.1")));
  // The listener goes on.
  auto fine = runner.run(dial(port, "Ana", password()));
  EXPECT_TRUE(fine) << fine.error().chained_text();
}

// A connection from `from` that reads the host's hello and then says nothing.
asio::awaitable<tcp::socket> silent_from(asio::ip::address_v4 from, std::uint16_t port) {
  tcp::socket socket(co_await asio::this_coro::executor);
  socket.open(tcp::v4());
  socket.bind({from, 0});
  auto [ec] = co_await socket.async_connect({asio::ip::address_v4::loopback(), port}, kNoThrow);
  EXPECT_FALSE(ec) << ec.message();
  std::array<std::uint8_t, 4> length{};
  auto [read_ec, n] = co_await asio::async_read(socket, asio::buffer(length), kNoThrow);
  EXPECT_FALSE(read_ec) << read_ec.message();
  co_return socket;
}

TEST_F(DirectListener, SilentPeersMakeRoomForAControllerInsteadOfLockingItOut) {
  platform_test::LogCapture log;
  host->start_services();
  ASSERT_TRUE(listening());
  auto address = [](std::uint32_t i) { return asio::ip::make_address_v4(0x7F000000U + i); };
  std::vector<tcp::socket> silent;
  // Two from the controller's own address, and more from others than the host takes at once.
  for (int i = 0; i < 2; ++i)
    silent.push_back(runner.run(silent_from(address(1), port)));
  for (std::uint32_t i = 2; i < 2 + kHandshakesInAll + 8; ++i)
    silent.push_back(runner.run(silent_from(address(i), port)));
  auto honest = runner.run(dial(port, "Ana", password()));
  ASSERT_TRUE(honest) << honest.error().chained_text();
  EXPECT_TRUE(log.matching("rejecting").empty());
  // However many made room, one line says so.
  EXPECT_EQ(log.matching("make room").size(), 1U);
  // The others are still waited for, and each is given up once 10 s have passed.
  ASSERT_TRUE(clock->wait_for_deadline(clock->now() + direct::kHandshakeStepLimit));
  clock->advance(direct::kHandshakeStepLimit);
  for (auto& socket : silent)
    (void)runner.run(bytes_until_closed(socket));
  EXPECT_FALSE(host->too_many_failures(asio::ip::make_address("127.0.0.1")));
}

asio::awaitable<zk::Result<ConnectedHost>> dial_from(asio::ip::address_v4 from, std::uint16_t port,
                                                     std::string password) {
  tcp::socket socket(co_await asio::this_coro::executor);
  socket.open(tcp::v4());
  socket.bind({from, 0});
  auto [ec] = co_await socket.async_connect({asio::ip::address_v4::loopback(), port}, kNoThrow);
  if (ec) co_return zk::fail(zk::Error::from_text(ec.message()));
  zk::net::secure::ConnectCredential credential = zk::net::secure::PasswordCredential{password};
  zk::net::Carrier carrier = zk::net::Carrier::direct(std::move(socket));
  std::string name = "Eve";
  co_return co_await zk::net::secure::connect(std::move(carrier), std::move(name), controller_key(),
                                              std::move(credential), std::nullopt);
}

// What reaches a connection from `from` before the host closes it; none when it could not
// connect.
asio::awaitable<std::size_t> bytes_before_close_from(asio::ip::address_v4 from,
                                                     std::uint16_t port) {
  tcp::socket socket(co_await asio::this_coro::executor);
  socket.open(tcp::v4());
  socket.bind({from, 0});
  auto [ec] = co_await socket.async_connect({asio::ip::address_v4::loopback(), port}, kNoThrow);
  EXPECT_FALSE(ec) << ec.message();
  co_return co_await bytes_until_closed(socket);
}

TEST_F(DirectListener, GuessesFromManyAddressesShareOneBudget) {
  platform_test::LogCapture log;
  host->start_services();
  ASSERT_TRUE(listening());
  auto address = [](std::uint32_t i) { return asio::ip::make_address_v4(0x7F000000U + i); };
  // One wrong password from each of 30 addresses: each is a guess the host answers.
  for (std::uint32_t i = 0; i < kGuessesInAll; ++i) {
    auto attempt = runner.run(dial_from(address(10 + i), port, "wrong one"));
    EXPECT_TRUE(wrong_password(attempt)) << i;
    ASSERT_TRUE(wait_until([&] { return log.matching("failed: ").size() == i + 1; })) << i;
  }
  // The next, from an address never seen, is refused before the host says a word; so is the
  // password holder's for now.
  EXPECT_EQ(runner.run(bytes_before_close_from(address(100), port)), 0U);
  EXPECT_FALSE(runner.run(dial_from(address(101), port, password())));
  ASSERT_TRUE(wait_until([&] {
    return log.matching(
                  "rejecting direct connections for 2 s: too many wrong passwords from all "
                  "addresses together")
               .size() == 1;
  }));
  // Two seconds later the door takes a password again.
  clock->advance(kGuessRefill);
  auto holder = runner.run(dial_from(address(101), port, password()));
  EXPECT_TRUE(holder) << holder.error().chained_text();
}

// The sum of the lines "{} more direct connections ended their handshakes without proving
// anything" in `log`.
std::size_t summed_up(const platform_test::LogCapture& log) {
  std::size_t sum = 0;
  for (const auto& line : log.matching(" more direct connections ended their handshakes"))
    sum += std::stoul(line.substr(line.find(": ") + 2));
  return sum;
}

TEST_F(DirectListener, ConnectionsThatProveNothingAreFoldedInTheLog) {
  platform_test::LogCapture log;
  host->start_services();
  ASSERT_TRUE(listening());
  auto address = [](std::uint32_t i) { return asio::ip::make_address_v4(0x7F000000U + i); };
  // Silent peers from many addresses, more than the host takes: some make room for others.
  std::vector<tcp::socket> silent;
  for (std::uint32_t i = 0; i < kHandshakesInAll + 8; ++i)
    silent.push_back(runner.run(silent_from(address(10 + i), port)));
  // Connections that close at once, all within one run.
  constexpr std::size_t kClosing = 100;
  for (std::size_t i = 0; i < kClosing; ++i) {
    auto socket = runner.run(raw_connect(port));
    socket.close();
  }
  std::size_t made = kClosing + silent.size();
  auto written = [&] { return log.matching("handshake with ").size(); };
  // Each later run starts with the sum of the one before; the silent ones time out on the way.
  for (int round = 0; round < 10 && written() + summed_up(log) < made; ++round) {
    clock->advance(kLineRunGap);
    auto socket = runner.run(raw_connect(port));
    socket.close();
    ++made;
    const auto look_until = std::chrono::steady_clock::now() + 3s;
    while (written() + summed_up(log) < made && std::chrono::steady_clock::now() < look_until)
      events->pop_wait_for(20ms);
  }
  EXPECT_EQ(written() + summed_up(log), made);
  EXPECT_LE(written(), 6U);
  EXPECT_LE(log.matching(" more direct connections ended").size(), 6U);
  EXPECT_FALSE(host->too_many_failures(asio::ip::make_address("127.0.0.1")));
}

TEST_F(DirectListener, AnewPasswordTakesOverAtOnce) {
  host->start_services();
  ASSERT_TRUE(listening());
  const std::string old = password();
  host->new_password();
  auto with_old = runner.run(dial(port, "Ana", old));
  EXPECT_TRUE(wrong_password(with_old));
  auto with_new = runner.run(dial(port, "Ana", password()));
  EXPECT_TRUE(with_new) << with_new.error().chained_text();
}

TEST_F(DirectListener, APortHeldForAMomentIsBoundOnARetry) {
  platform_test::LogCapture log;
  auto holder = std::make_unique<tcp::acceptor>(runner.executor(),
                                                tcp::endpoint(asio::ip::address_v4::any(), port));
  host->start_services();
  // Two seconds of tries, then the port comes free.
  for (int i = 0; i < 8; ++i) {
    ASSERT_TRUE(clock->wait_for_deadline(clock->now() + direct::kBindRetry));
    clock->advance(direct::kBindRetry);
  }
  ASSERT_TRUE(clock->wait_for_deadline(clock->now() + direct::kBindRetry));
  holder.reset();
  clock->advance(direct::kBindRetry);
  ASSERT_TRUE(listening());
  EXPECT_TRUE(log.matching("direct connections disabled").empty());
  EXPECT_EQ(host->status().direct_error, std::nullopt);
}

TEST_F(DirectListener, APortHeldForGoodIsReported) {
  platform_test::LogCapture log;
  tcp::acceptor holder(runner.executor(), tcp::endpoint(asio::ip::address_v4::any(), port));
  host->start_services();
  // 21 tries over about 5 seconds.
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(clock->wait_for_deadline(clock->now() + direct::kBindRetry)) << i;
    clock->advance(direct::kBindRetry);
  }
  ASSERT_TRUE(wait_until([&] { return host->status().direct_error.has_value(); }));
  EXPECT_EQ(host->status().direct_error,
            fmt::format("port {} unavailable: Address already in use", port));
  EXPECT_EQ(log.matching(fmt::format("direct connections disabled: cannot listen on port {}: "
                                     "Address already in use",
                                     port))
                .size(),
            1U);
  EXPECT_EQ(clock->sleepers(), 0U);
}

TEST_F(DirectListener, AStoppedListenerDoesNotRetry) {
  platform_test::LogCapture log;
  tcp::acceptor holder(runner.executor(), tcp::endpoint(asio::ip::address_v4::any(), port));
  StopSignal stop;
  stop.set(true);
  EXPECT_EQ(runner.run(listen_once(host, stop.subscribe(), port)), 0);
  EXPECT_EQ(log.matching("direct connections disabled").size(), 1U);
  // A stopped service leaves the status to the services started after it.
  EXPECT_EQ(host->status().direct_error, std::nullopt);
}

// The listening socket of this process on 0.0.0.0:`port`.
int listening_socket(std::uint16_t port) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    const int fd = std::stoi(entry.path().filename().string());
    sockaddr_in address{};
    socklen_t length = sizeof address;
    int listening = 0;
    socklen_t flag_length = sizeof listening;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) continue;
    if (address.sin_family != AF_INET || ntohs(address.sin_port) != port) continue;
    if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &flag_length) == 0 && listening) {
      return fd;
    }
  }
  return -1;
}

TEST_F(DirectListener, AcceptFailuresPauseInsteadOfSpinning) {
  platform_test::LogCapture log;
  host->start_services();
  ASSERT_TRUE(listening());
  // A listening socket shut for reading fails every accept at once, as one out of descriptors
  // does.
  const int fd = listening_socket(port);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::shutdown(fd, SHUT_RD), 0);
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(clock->wait_for_deadline(clock->now() + direct::kAcceptPause)) << i;
    clock->advance(direct::kAcceptPause);
  }
  // One warning for the whole run of failures.
  EXPECT_EQ(log.matching("cannot accept a direct connection: ").size(), 1U);
  host->stop_sharing();
  ASSERT_TRUE(wait_until([&] { return clock->sleepers() == 0; }));
}

TEST_F(DirectListener, ARestartBindsBesideAnOpenSession) {
  host->start_services();
  ASSERT_TRUE(listening());
  auto first = runner.run(dial(port, "Ana", password()));
  ASSERT_TRUE(first);
  host->start_services();
  // The old listener lets go of the port; the new one may need a retry for it.
  ASSERT_TRUE(wait_until([&] {
    if (host->status().direct_port == port) return true;
    if (clock->sleepers() > 0) clock->advance(direct::kBindRetry);
    return false;
  }));
  auto second = runner.run(dial(port, "Bo", password()));
  EXPECT_TRUE(second) << second.error().chained_text();
  ASSERT_TRUE(wait_until([&] { return host->status().sessions.size() == 2; }));
  host->stop_sharing();
  ASSERT_TRUE(wait_until([&] { return host->status().sessions.empty(); }));
}

}  // namespace
}  // namespace zorvik::host::testing
