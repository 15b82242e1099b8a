// A real host over loopback against hostile peers: silent sockets from many addresses, a
// controller stopped by a signal, and one that stops reading and floods the host. An honest
// controller still gets in, the host lets go of the others, and its memory, descriptors and log
// stay within bounds.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "loopback_controller.hpp"
#include "test_files.hpp"
#include "zk/client/client_env.hpp"
#include "zk/client/client_session.hpp"
#include "zk/media/memory_sound.hpp"
#include "zk/media/opus_codec.hpp"
#include "zk/testsupport/child_process.hpp"
#include "zk/testsupport/connection_flood.hpp"
#include "zk/testsupport/eventually.hpp"
#include "zk/testsupport/heap_usage.hpp"
#include "zk/testsupport/log_capture.hpp"
#include "zorvik/host/audio/sound_sharing.hpp"

namespace zorvik::host::session::testing {
namespace {

namespace fs = std::filesystem;
namespace tc = zk::proto::to_controller;
namespace th = zk::proto::to_host;
using asio::ip::tcp;
using namespace std::chrono_literals;

constexpr auto kNoThrow = asio::as_tuple(asio::use_awaitable);

SessionSeams steady_seams(const SessionHarness& parts) {
  SessionSeams seams = parts.seams;
  seams.thread_clock = steady_thread_clock();
  return seams;
}

// A connection from `from` that reads the host's first frame length and then says nothing.
asio::awaitable<std::optional<tcp::socket>> silent_from(asio::ip::address_v4 from,
                                                        std::uint16_t port) {
  tcp::socket socket(co_await asio::this_coro::executor);
  boost::system::error_code ec;
  socket.open(tcp::v4(), ec);
  if (!ec) socket.bind({from, 0}, ec);
  if (ec) co_return std::nullopt;
  auto [connect_ec] =
      co_await socket.async_connect({asio::ip::address_v4::loopback(), port}, kNoThrow);
  if (connect_ec) co_return std::nullopt;
  std::array<std::uint8_t, 4> length{};
  auto [read_ec, n] = co_await asio::async_read(socket, asio::buffer(length), kNoThrow);
  if (read_ec) co_return std::nullopt;
  co_return std::move(socket);
}

TEST(HostileLoopback, FiveHundredSilentSocketsDoNotKeepAControllerFromItsFirstPicture) {
  SessionHarness parts;
  LoopbackHost loopback(steady_seams(parts));
  ASSERT_TRUE(loopback.listening());
  zk::net::testing::AsyncRunner peers{2};
  std::vector<tcp::socket> silent;
  for (std::uint32_t a = 1; a <= 250; ++a) {
    for (int i = 0; i < 2; ++i) {
      auto socket =
          peers.run(silent_from(asio::ip::make_address_v4(0x7F000000U + a), loopback.port));
      if (socket) silent.push_back(std::move(*socket));
    }
  }
  EXPECT_EQ(silent.size(), 500U);
  const auto t0 = std::chrono::steady_clock::now();
  auto connected = peers.run(dial(loopback.port, loopback.password));
  ASSERT_TRUE(connected) << connected.error().chained_text();
  Controller controller(std::move(*connected), peers.executor());
  auto reading = peers.start(read_everything(&controller));
  // Meant to take well under 2 s; the limit here only keeps a loaded machine from failing it.
  const bool pictured = controller.wait([&] { return controller.picture_.has_value(); }, 30s);
  const auto took = std::chrono::steady_clock::now() - t0;
  std::printf(
      "first picture after %lld ms\n",
      static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
  EXPECT_TRUE(pictured);
  loopback.stop();
  (void)reading.get();
  silent.clear();
}

// The program's own controller dials the host directly, as a helper does, and waits for its first
// picture; the reason it ended when it got none.
std::optional<std::string> first_picture_or_why_not(std::uint16_t port, const std::string& password,
                                                    std::chrono::seconds limit) {
  zk::net::testing::AsyncRunner runner{2};
  zk::client::ClientEnvOptions options;
  options.clipboard_layer = [] { return std::unique_ptr<zk::media::ClipboardLayer>(); };
  zk::client::ClientSession session = zk::client::start_client_session(
      runner.executor(), zk::client::routes::Direct{"127.0.0.1:" + std::to_string(port), password},
      controller_identity(), std::make_shared<zk::client::ClientEnv>(std::move(options)), {});
  zk::client::SessionShared& shared = *session.shared;
  std::optional<std::string> why_not = "no picture within the limit";
  std::optional<zk::client::events::Ended> ended;
  const auto give_up = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < give_up) {
    for (auto& event : shared.take_events())
      if (auto* e = std::get_if<zk::client::events::Ended>(&event)) ended = std::move(*e);
    if (shared.frames_decoded.load() > 0) {
      why_not.reset();
      break;
    }
    if (ended) {
      why_not = ended->reason.value_or("ended without a reason");
      break;
    }
    std::this_thread::sleep_for(10ms);
  }
  session.stop->notify();
  while (!ended) {
    for (auto& event : shared.take_events())
      if (auto* e = std::get_if<zk::client::events::Ended>(&event)) ended = std::move(*e);
    std::this_thread::sleep_for(10ms);
  }
  return why_not;
}

// A rolling flood of idle connections from 250 addresses fills every place for handshakes and
// makes room for itself all the time; the program's controller still gets its first picture,
// whether it dials from an address of its own or from one of the flood's. The flood runs at
// whatever rate up to 2,000 a second the machine gives it: what matters here is that the door is
// full and churning while the controller works out its password answer.
TEST(HostileLoopback, ARollingFloodOfIdleConnectionsLeavesTheDoorOpenToAController) {
  SessionHarness parts;
  LoopbackHost loopback(steady_seams(parts));
  ASSERT_TRUE(loopback.listening());
  struct Case {
    std::string what;
    std::uint32_t first_flood_address;
  };
  // The controller dials from 127.0.0.1.
  const Case cases[] = {{"from another address", 2}, {"from the flood's own address", 1}};
  for (const Case& c : cases) {
    zk::testsupport::ConnectionFlood::Options options;
    options.port = loopback.port;
    options.from = zk::testsupport::ConnectionFlood::loopback_addresses(c.first_flood_address, 250);
    options.per_second = 2000;
    zk::testsupport::ConnectionFlood flood(options);
    // The door is full and making room for the flood.
    ASSERT_TRUE(flood.wait_closed(2 * kHandshakesInAll, 60s)) << c.what;
    const std::uint64_t closed_before = flood.closed_by_door();
    // The one-time password of this moment: each session that used one replaced it as it left.
    ASSERT_TRUE(
        zk::testsupport::eventually([&] { return loopback.host->status().sessions.empty(); }, 60s));
    const auto why_not = first_picture_or_why_not(loopback.port, loopback.host->status().otp, 120s);
    EXPECT_EQ(why_not, std::nullopt) << c.what;
    // It kept making room meanwhile.
    EXPECT_GT(flood.closed_by_door(), closed_before) << c.what;
    std::printf("%s: the flood opened %llu connections, the door closed %llu\n", c.what.c_str(),
                static_cast<unsigned long long>(flood.opened()),
                static_cast<unsigned long long>(flood.closed_by_door()));
  }
  loopback.stop();
}

// Passes frames on, but holds the controller's second handshake message (its password answer)
// until `release` holds, as a slow computer working out the answer would.
class HeldAnswer final : public zk::net::CarrierWriter {
 public:
  HeldAnswer(std::unique_ptr<zk::net::CarrierWriter> inner, std::function<bool()> release)
      : inner_(std::move(inner)), release_(std::move(release)) {}

  asio::awaitable<zk::Status> write_frame(std::span<const std::uint8_t> frame) override {
    if (++frames_ == 2) {
      asio::steady_timer timer(co_await asio::this_coro::executor);
      while (!release_()) {
        timer.expires_after(5ms);
        co_await timer.async_wait(asio::use_awaitable);
      }
    }
    co_return co_await inner_->write_frame(frame);
  }
  asio::awaitable<void> shutdown() override { co_await inner_->shutdown(); }

 private:
  std::unique_ptr<zk::net::CarrierWriter> inner_;
  std::function<bool()> release_;
  int frames_ = 0;
};

asio::awaitable<zk::Result<zk::net::secure::ConnectedHost>> dial_holding_the_answer(
    std::uint16_t port, std::string password, std::function<bool()> release,
    asio::ip::address_v4 from = asio::ip::address_v4::loopback()) {
  tcp::socket socket(co_await asio::this_coro::executor);
  socket.open(tcp::v4());
  socket.bind({from, 0});
  auto [ec] = co_await socket.async_connect({asio::ip::address_v4::loopback(), port}, kNoThrow);
  if (ec) co_return zk::fail(zk::Error::from_text(ec.message()));
  zk::net::Carrier carrier = zk::net::Carrier::direct(std::move(socket));
  carrier.writer = std::make_unique<HeldAnswer>(std::move(carrier.writer), std::move(release));
  zk::net::secure::ConnectCredential credential = zk::net::secure::PasswordCredential{password};
  std::string name = "Ana";
  co_return co_await zk::net::secure::connect(std::move(carrier), std::move(name), controller_key(),
                                              std::move(credential), std::nullopt);
}

// However long a controller takes over its password answer while the flood churns through every
// place many times over, its handshake is not dropped for a newcomer: only its own step limit
// (10 s) would end it.
TEST(HostileLoopback, AControllerAnsweringTheChallengeKeepsItsPlaceInARollingFlood) {
  SessionHarness parts;
  LoopbackHost loopback(steady_seams(parts));
  ASSERT_TRUE(loopback.listening());
  const std::pair<std::string, std::uint32_t> cases[] = {{"from another address", 2},
                                                         {"from the flood's own address", 1}};
  for (const auto& [what, first_flood_address] : cases) {
    zk::testsupport::ConnectionFlood::Options options;
    options.port = loopback.port;
    options.from = zk::testsupport::ConnectionFlood::loopback_addresses(first_flood_address, 250);
    zk::testsupport::ConnectionFlood flood(options);
    ASSERT_TRUE(flood.wait_closed(2 * kHandshakesInAll, 60s)) << what;
    ASSERT_TRUE(
        zk::testsupport::eventually([&] { return loopback.host->status().sessions.empty(); }, 60s));
    // The answer waits until the door has closed twice as many flood connections as it holds.
    std::optional<std::uint64_t> churn_from;
    auto churned = [&] {
      if (!churn_from) churn_from = flood.closed_by_door();
      return flood.closed_by_door() >= *churn_from + 2 * kHandshakesInAll;
    };
    zk::net::testing::AsyncRunner peers{2};
    auto connected =
        peers.run(dial_holding_the_answer(loopback.port, loopback.host->status().otp, churned));
    ASSERT_TRUE(connected) << what << ": " << connected.error().chained_text();
    Controller controller(std::move(*connected), peers.executor());
    auto reading = peers.start(read_everything(&controller));
    EXPECT_TRUE(controller.wait([&] { return controller.picture_.has_value(); }, 60s)) << what;
    loopback.host->disconnect_all();
    (void)reading.get();
  }
  loopback.stop();
}

// Refused before the host says a word, or ended within the handshake, the program's controller
// reads that it was refused and why, as far as the way the connection ended tells.
TEST(HostileLoopback, ARefusedControllerReadsThatItWasRefusedAndWhy) {
  const std::string refused =
      "The other computer turned the connection away before the handshake: it takes none from "
      "here for now, after too many wrong passwords or too many connections at once. Try again "
      "in a minute.";
  const std::string ended =
      "The other computer ended the handshake: it had more connections at once than it takes, or "
      "this side was too slow to answer. Try again in a moment.";
  SessionHarness parts;
  struct Case {
    std::string what;
    // Handshakes held answering the host's challenge, two from each address from this one on.
    std::size_t answering;
    std::uint32_t first_address;
    std::string reads;
  };
  const Case cases[] = {
      {"its own address's two places answering", 2, 1, refused},
      {"as many answering as the host takes at once", kAnsweringInAll, 0x10, ended},
  };
  for (const Case& c : cases) {
    LoopbackHost loopback(steady_seams(parts));
    ASSERT_TRUE(loopback.listening());
    zk::net::testing::AsyncRunner peers{2};
    auto released = std::make_shared<std::atomic<bool>>(false);
    std::vector<zk::net::testing::AsyncRunner::Handle<zk::Result<zk::net::secure::ConnectedHost>>>
        held;
    for (std::uint32_t i = 0; i < c.answering; ++i) {
      held.push_back(peers.start(dial_holding_the_answer(
          loopback.port, "not the password", [released] { return released->load(); },
          asio::ip::make_address_v4(0x7F000000U + c.first_address + i / 2))));
    }
    // Once all are past their first message, the newcomer reads why it cannot get in.
    ASSERT_TRUE(zk::testsupport::eventually(
        [&] { return loopback.host->handshakes_answering() == c.answering; }, 60s))
        << c.what;
    const auto why_not = first_picture_or_why_not(loopback.port, loopback.password, 60s);
    EXPECT_EQ(why_not, c.reads) << c.what;
    released->store(true);
    for (auto& h : held)
      (void)h.get();
    loopback.stop();
  }
  {
    // Five wrong passwords from the controller's own address.
    LoopbackHost loopback(steady_seams(parts));
    ASSERT_TRUE(loopback.listening());
    zk::net::testing::AsyncRunner peers{2};
    for (int i = 0; i < 5; ++i)
      EXPECT_FALSE(peers.run(dial(loopback.port, "not the password")));
    ASSERT_TRUE(zk::testsupport::eventually(
        [&] { return loopback.host->too_many_failures(asio::ip::make_address("127.0.0.1")); }));
    EXPECT_EQ(first_picture_or_why_not(loopback.port, loopback.password, 60s), refused);
    loopback.stop();
  }
}

// The controller half of the next test, in a child process: it connects, reads everything and
// pings five times a second until it is killed.
TEST(HostileChild, APingingController) {
  const char* port = std::getenv("ZK_HOSTILE_PORT");
  const char* password = std::getenv("ZK_HOSTILE_PASSWORD");
  if (port == nullptr || password == nullptr) GTEST_SKIP() << "run by its parent test";
  zk::net::testing::AsyncRunner runner{2};
  auto connected =
      runner.run(dial(static_cast<std::uint16_t>(std::atoi(port)), std::string(password)));
  ASSERT_TRUE(connected) << connected.error().chained_text();
  Controller controller(std::move(*connected), runner.executor());
  auto reading = runner.start(read_everything(&controller));
  std::printf("connected\n");
  std::fflush(stdout);
  for (std::uint64_t n = 1; n < 600; ++n) {
    zk::proto::ControllerToHost ping = th::Ping{n};
    if (!runner.run(send_message(&controller, std::move(ping)))) break;
    std::this_thread::sleep_for(200ms);
  }
  (void)reading.get();
}

TEST(HostileLoopback, AStoppedControllersSessionEndsAndANewOneGetsControl) {
  SessionHarness parts;
  auto clock = std::make_shared<ManualClock>();
  LoopbackHost loopback(steady_seams(parts), session_test_config(), clock);
  ASSERT_TRUE(loopback.listening());
  ::setenv("ZK_HOSTILE_PORT", std::to_string(loopback.port).c_str(), 1);
  ::setenv("ZK_HOSTILE_PASSWORD", loopback.password.c_str(), 1);
  zk::testsupport::ChildProcess child(
      {"/proc/self/exe", "--gtest_filter=HostileChild.APingingController"});
  ::unsetenv("ZK_HOSTILE_PORT");
  ::unsetenv("ZK_HOSTILE_PASSWORD");
  ASSERT_TRUE(child.started());
  for (std::string line = child.line(); line != "connected"; line = child.line())
    ASSERT_FALSE(line.empty()) << "the child did not connect";
  auto level = [&]() -> std::string {
    const auto sessions = loopback.host->status().sessions;
    return sessions.empty() ? std::string() : sessions[0].level;
  };
  // Control comes by itself once its moment has passed.
  const auto give_up = std::chrono::steady_clock::now() + 20s;
  while (level() != "control" && std::chrono::steady_clock::now() < give_up) {
    clock->advance(100ms);
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_EQ(level(), "control");
  const std::string used_password = loopback.host->status().otp;

  ASSERT_EQ(::kill(child.pid(), SIGSTOP), 0);
  // Seconds of the host's clock until the session is gone; the reading child would have
  // pinged five times in each.
  int seconds = 0;
  while (!loopback.host->status().sessions.empty() && seconds < 60) {
    for (int i = 0; i < 10; ++i) {
      clock->advance(100ms);
      std::this_thread::sleep_for(5ms);
    }
    ++seconds;
  }
  EXPECT_LE(seconds, 50);
  EXPECT_GE(seconds, 44);
  // The used password is replaced just after the session leaves the list.
  const auto replaced_by = std::chrono::steady_clock::now() + 20s;
  while (loopback.host->status().otp == used_password &&
         std::chrono::steady_clock::now() < replaced_by)
    std::this_thread::sleep_for(10ms);

  zk::net::testing::AsyncRunner peers{2};
  auto connected = peers.run(dial(loopback.port, loopback.host->status().otp));
  ASSERT_TRUE(connected) << connected.error().chained_text();
  Controller next(std::move(*connected), peers.executor());
  auto reading = peers.start(read_everything(&next));
  const auto until = std::chrono::steady_clock::now() + 20s;
  while (level() != "control" && std::chrono::steady_clock::now() < until) {
    clock->advance(100ms);
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(level(), "control");
  (void)::kill(child.pid(), SIGCONT);
  // The host's clock lets the last session's end pass.
  loopback.host->stop_sharing();
  const auto ended_by = std::chrono::steady_clock::now() + 20s;
  while (!loopback.host->status().sessions.empty() && std::chrono::steady_clock::now() < ended_by) {
    clock->advance(100ms);
    std::this_thread::sleep_for(5ms);
  }
  loopback.stop();
  (void)reading.get();
}

TEST(HostileLoopback, AControllerThatStopsReadingAndFloodsStaysWithinBounds) {
  zk::testsupport::LogCapture log;
  SessionHarness parts;
  const fs::path file = parts.start_folder.path() / "asked.bin";
  std::ofstream(file, std::ios::binary) << std::string(256 * 1024, 'f');
  SessionSeams seams = steady_seams(parts);
  auto sound = std::make_shared<zk::media::ScriptedSound>();
  audio::SoundParts sound_parts;
  sound_parts.layer = std::make_shared<zk::media::ScriptedAudioLayer>(sound);
  sound_parts.raise_priority = false;
  seams.start_sound = audio::sound_starter(sound_parts);
  settings::Config config = session_test_config();
  LoopbackHost loopback(std::move(seams), config);
  ASSERT_TRUE(loopback.listening());

  zk::net::testing::AsyncRunner peers{2};
  auto connected = peers.run(dial(loopback.port, loopback.password));
  ASSERT_TRUE(connected) << connected.error().chained_text();
  Controller controller(std::move(*connected), peers.executor());
  const std::size_t descriptors_before = open_descriptors();
  const std::size_t heap_before = zk::testsupport::live_heap_bytes();

  // Sound plays all along; the controller never reads a byte.
  std::atomic<bool> playing{true};
  std::thread player([&] {
    const std::vector<float> loud(zk::media::kCodecFrameFloats, 0.5f);
    while (playing) {
      (void)sound->deliver(loud);
      std::this_thread::sleep_for(10ms);
    }
  });
  auto flood = [](Controller* c, std::string path) -> asio::awaitable<int> {
    // Each message named before it is sent: g++ 12 mishandles temporaries handed straight to a
    // coroutine.
    zk::proto::ControllerToHost m = th::SetSound{96'000};
    if (!co_await c->send(std::move(m))) co_return 0;
    m = th::ClipboardSetup{std::string(8 * 1024 * 1024, 'p') + "\nforged", false};
    if (!co_await c->send(std::move(m))) co_return 0;
    for (int i = 0; i < 300; ++i) {
      m = th::KeepsLog{std::string(1024 * 1024, 'k')};
      if (!co_await c->send(std::move(m))) co_return 1;
    }
    for (int i = 0; i < 50; ++i) {
      m = th::Chat{std::string(4 * 1024 * 1024, 'c')};
      if (!co_await c->send(std::move(m))) co_return 2;
    }
    for (std::uint32_t id = 1; id <= 2000; ++id) {
      m = th::Fetch{id, path};
      if (!co_await c->send(std::move(m))) co_return 3;
    }
    co_return 4;
  };
  std::string asked = file.string();
  auto flooding = peers.start(flood(&controller, std::move(asked)));
  // However far the flood gets before the host stops reading, this is what it holds meanwhile.
  std::size_t most_descriptors = 0;
  std::size_t most_heap = 0;
  for (int i = 0; i < 60; ++i) {
    std::this_thread::sleep_for(100ms);
    most_descriptors = std::max(most_descriptors, open_descriptors());
    most_heap = std::max(most_heap, zk::testsupport::live_heap_bytes());
  }
  const double grown_mib =
      static_cast<double>(most_heap > heap_before ? most_heap - heap_before : 0) / 1048576.0;
  std::printf("descriptors %zu -> at most %zu; heap grew by at most %.1f MiB\n", descriptors_before,
              most_descriptors, grown_mib);
  EXPECT_LT(most_descriptors, descriptors_before + 16);
  // The incoming queue alone may hold 64 MiB of what the controller sent, and this process is
  // both ends: the controller's message being encoded and sealed and the host's being opened and
  // read may hold 8 MiB each more. The flood itself is over 500 MiB.
  EXPECT_LT(grown_mib, 128.0);

  const auto t0 = std::chrono::steady_clock::now();
  loopback.host->disconnect_all();
  while (!loopback.host->status().sessions.empty() && std::chrono::steady_clock::now() - t0 < 5s)
    std::this_thread::sleep_for(5ms);
  const auto took = std::chrono::steady_clock::now() - t0;
  EXPECT_LT(took, 1s);
  playing = false;
  player.join();
  loopback.stop();
  // The host closed the connection: the flood's next send fails.
  (void)flooding.get();
  for (const std::string& line : log.matching("")) {
    EXPECT_LT(line.size(), 4096U) << line.substr(0, 200);
    // One line: its own end is its only line feed.
    EXPECT_EQ(line.find('\n'), line.size() - 1) << line.substr(0, 200);
  }
}

}  // namespace
}  // namespace zorvik::host::session::testing
