// Whole sessions over loopback TCP against a host side that the test scripts.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include "mkv_reader.hpp"
#include "session_fixture.hpp"
#include "zk/client/client_session.hpp"
#include "zk/client/session_task.hpp"
#include "zk/testsupport/async_runner.hpp"
#include "zk/testsupport/log_capture.hpp"
#include "zk/testsupport/temp_dir.hpp"

namespace zk::client {
namespace {

using namespace testing;
using testsupport::AsyncRunner;
using testsupport::LogCapture;

struct Session {
  FakeEnvironment* environment = nullptr;
  WindowProbe window;
  ClientSession handle;
};

std::unique_ptr<Session> start(AsyncRunner& runner, Route route, SessionOptions options = {},
                               std::shared_ptr<FakeEnvironment> environment = nullptr,
                               Identity identity = test_identity()) {
  if (!environment) environment = std::make_shared<FakeEnvironment>();
  auto session = std::make_unique<Session>();
  session->environment = environment.get();
  session->handle = start_client_session(runner.executor(), std::move(route), std::move(identity),
                                         environment, session->window.wake(), std::move(options));
  return session;
}

routes::Direct direct_to(const std::string& address, std::string password = kPassword) {
  return routes::Direct{address, std::move(password)};
}

// The host side of a session: accepted, then kept until the controller goes.
asio::awaitable<Result<net::secure::AcceptedPeer>> host_until_gone(
    TcpHost& host, net::secure::HostHandshakeConfig config) {
  auto peer = co_await host.accept(std::move(config));
  if (!peer) co_return peer;
  while (co_await next_from_controller(peer->channel.receiver)) {
  }
  co_return peer;
}

bool waits_for(const ManualClock& clock, Clock::duration wait) {
  return eventually([&] {
    auto waits = clock.waits();
    return std::find(waits.begin(), waits.end(), wait) != waits.end();
  });
}

TEST(DirectSession, ConnectedTellsTheHostsVersionApart) {
  struct Case {
    std::optional<proto::VersionInfo> announced;
    std::uint16_t hello_protocol;
    std::optional<std::string> mismatch;
    std::string remote_runs;
  };
  const Case cases[] = {
      {proto::VersionInfo{18, "0.43.0"}, 2, std::nullopt, "Zorvik 0.43.0 (protocol 18)"},
      {std::nullopt, 17, "an older Zorvik (protocol 17)", "an older Zorvik (protocol 17)"},
      {proto::VersionInfo{18, "0.42.0"}, 2, "Zorvik 0.42.0 (protocol 18)",
       "Zorvik 0.42.0 (protocol 18)"},
  };
  AsyncRunner runner;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.remote_runs);
    LogCapture log;
    TcpHost host(runner.executor());
    auto config = password_host();
    config.announced_version = c.announced;
    config.hello_protocol = c.hello_protocol;
    auto host_side = runner.start(host_until_gone(host, std::move(config)));
    auto session = start(runner, direct_to(host.address()));
    auto connected = session->window.wait_for<events::Connected>(*session->handle.shared);
    ASSERT_TRUE(connected);
    EXPECT_EQ(connected->version_mismatch, c.mismatch);
    EXPECT_EQ(connected->host_name, "front-desk");
    EXPECT_EQ(connected->system, "Debian GNU/Linux 12");
    EXPECT_EQ(connected->access, 1);
    EXPECT_EQ(connected->fingerprint.size(), 19u);
    const std::uint16_t in_use = std::min<std::uint16_t>(
        c.announced ? c.announced->protocol : c.hello_protocol, proto::kProtocolVersion);
    // Stored just after the event is posted.
    EXPECT_TRUE(eventually([&] { return session->handle.shared->peer_protocol.load() == in_use; }));
    EXPECT_EQ(log.matching("session " + host.address() +
                           ": connected to front-desk (Debian GNU/Linux "
                           "12), access control, remote runs " +
                           c.remote_runs + " (protocol " + std::to_string(in_use) + " in use)")
                  .size(),
              1u);
    session->handle.stop->notify();
    auto ended = session->window.wait_for<events::Ended>(*session->handle.shared);
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->reason, std::nullopt);
    EXPECT_TRUE(host_side.get());
    EXPECT_EQ(log.matching("ended (closed here); frames received=0").size(), 1u);
  }
}

TEST(DirectSession, FailuresBecomeTheEndReason) {
  AsyncRunner runner;
  // A port that was just given up: nothing listens there.
  std::string refused;
  {
    TcpHost gone(runner.executor());
    refused = gone.address();
  }
  struct Case {
    std::string address;
    std::string reason;
  };
  const Case cases[] = {
      {refused, "could not connect to " + refused +
                    " (is Zorvik running there with direct connections enabled?): Connection "
                    "refused"},
      {"localhost",
       "could not connect to localhost (is Zorvik running there with direct "
       "connections enabled?): invalid socket address"},
  };
  for (const auto& c : cases) {
    LogCapture log;
    auto session = start(runner, direct_to(c.address));
    auto ended = session->window.wait_for<events::Ended>(*session->handle.shared);
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->reason, c.reason);
    // A session that never connected posts nothing else.
    EXPECT_EQ(session->window.tags(), std::vector<std::size_t>{20});
    EXPECT_EQ(log.matching("session " + c.address + ": connecting (direct)").size(), 1u);
    EXPECT_EQ(log.matching("ended (" + c.reason +
                           "); frames received=0 decoded=0 shown=0 decode_errors=0, input "
                           "queued=0, messages sent=0, sound packets=0")
                  .size(),
              1u);
  }
}

TEST(DirectSession, AWrongPasswordEndsWithItsOwnReason) {
  AsyncRunner runner;
  TcpHost host(runner.executor());
  auto host_side = runner.start(host.accept(password_host("another one")));
  auto session = start(runner, direct_to(host.address()));
  auto ended = session->window.wait_for<events::Ended>(*session->handle.shared);
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->reason, "Wrong password");
  EXPECT_FALSE(host_side.get());
}

TEST(DirectSession, WithoutAPasswordTheWindowAsksForOneAndNoHostIsDialed) {
  AsyncRunner runner;
  // A listener nobody accepts on: a connection made to it would wait in its queue.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
  ASSERT_EQ(::listen(fd, 4), 0);
  socklen_t size = sizeof at;
  ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &size), 0);
  const std::string address = "127.0.0.1:" + std::to_string(ntohs(at.sin_port));

  auto session = start(runner, direct_to(address, ""));
  EXPECT_TRUE(session->window.wait_for<events::NeedPassword>(*session->handle.shared));
  auto ended = session->window.wait_for<events::Ended>(*session->handle.shared);
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->reason, std::nullopt);
  EXPECT_LT(::accept(fd, nullptr, nullptr), 0);
  EXPECT_TRUE(errno == EAGAIN || errno == EWOULDBLOCK);
  ::close(fd);
}

// A host that ends the connection its own way: at once, after its hello, or after garbage.
enum class HostEnd { AtOnce, AfterItsHello, AfterAnAbsurdLength };

asio::awaitable<int> host_that_ends(TcpHost& host, HostEnd how) {
  auto socket = co_await host.accept_mute();
  auto frame = [](std::vector<std::uint8_t> body) {
    const auto n = static_cast<std::uint32_t>(body.size());
    std::vector<std::uint8_t> out{static_cast<std::uint8_t>(n >> 24),
                                  static_cast<std::uint8_t>(n >> 16),
                                  static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)};
    out.insert(out.end(), body.begin(), body.end());
    return out;
  };
  boost::system::error_code ec;
  if (how == HostEnd::AfterItsHello) {
    proto::HostHello hello;
    hello.device_name = "pc";
    hello.os = "Linux";
    hello.slot_count = 1;
    hello.salt = test_salt();
    asio::write(socket,
                asio::buffer(frame(
                    proto::HostHello::encode_with_version(hello, proto::VersionInfo::current()))),
                ec);
    // The controller's hello is read, then the connection ends, as when a newcomer took its place.
    std::array<std::uint8_t, 4> length{};
    asio::read(socket, asio::buffer(length), ec);
  } else if (how == HostEnd::AfterAnAbsurdLength) {
    const std::array<std::uint8_t, 4> absurd{0xFF, 0xFF, 0xFF, 0xFF};
    asio::write(socket, asio::buffer(absurd), ec);
  }
  socket.close(ec);
  co_return 0;
}

TEST(DirectSession, AConnectionTheHostEndsUnansweredReadsWhy) {
  struct Case {
    HostEnd how;
    std::string reason;
  };
  const Case cases[] = {
      // Refused as a host refuses an address with too many wrong passwords: closed, nothing sent.
      {HostEnd::AtOnce, std::string(kClosedBeforeGreetingText)},
      {HostEnd::AfterItsHello,
       "The other computer ended the handshake: it had more connections at once than it takes, "
       "or this side was too slow to answer. Try again in a moment."},
      // Not a close: the failure's own text.
      {HostEnd::AfterAnAbsurdLength, "frame too large (4294967295 bytes)"},
  };
  for (const Case& c : cases) {
    AsyncRunner runner;
    TcpHost host(runner.executor());
    auto host_side = runner.start(host_that_ends(host, c.how));
    auto session = start(runner, direct_to(host.address()));
    auto ended = session->window.wait_for<events::Ended>(*session->handle.shared);
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->reason, c.reason);
    (void)host_side.get();
  }
}

TEST(DirectSession, DamagedKeysFailBeforeAnyConnection) {
  EXPECT_EQ(
      identity_from_keys("me", net::DeviceKeys{"a", "not base64!", "AAAA"}).error().short_text(),
      "this computer's keys are damaged");
  AsyncRunner runner;
  std::string nobody;
  {
    TcpHost gone(runner.executor());
    nobody = gone.address();
  }
  Identity damaged = test_identity();
  damaged.noise_public.clear();
  auto session = start(runner, direct_to(nobody), {}, nullptr, std::move(damaged));
  auto ended = session->window.wait_for<events::Ended>(*session->handle.shared);
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->reason, "this computer's keys are damaged");
}

TEST(DirectSession, ClosingWhileConnectingEndsWithoutAReason) {
  AsyncRunner runner;
  LogCapture log;
  TcpHost host(runner.executor());
  auto mute = runner.start(host.accept_mute());
  auto session = start(runner, direct_to(host.address()));
  auto socket = mute.get();
  session->handle.stop->notify();
  auto ended = session->window.wait_for<events::Ended>(*session->handle.shared);
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->reason, std::nullopt);
  EXPECT_EQ(log.matching("ended (closed here)").size(), 1u);
}

TEST(DirectSession, ConnectAndHandshakeGiveUpOnTheSessionClock) {
  AsyncRunner runner;
  auto clock = std::make_shared<ManualClock>();
  SessionOptions options;
  options.clock = clock;

  // A listener whose queue is full lets no further connection through: SYNs go unanswered.
  {
    int fd = ::socket(AF_INET6, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    address.sin6_port = htons(5000);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      address.sin6_port = 0;
      ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    }
    ASSERT_EQ(::listen(fd, 0), 0);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    const std::string text = "[::1]:" + std::to_string(ntohs(address.sin6_port));
    std::vector<int> fillers;
    for (int i = 0; i < 3; ++i) {
      fillers.push_back(::socket(AF_INET6, SOCK_STREAM | SOCK_NONBLOCK, 0));
      (void)::connect(fillers.back(), reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
    auto session = start(runner, direct_to(text), options);
    ASSERT_TRUE(waits_for(*clock, 10s));
    clock->advance(9s);
    clock->advance(999ms);
    EXPECT_TRUE(session->handle.shared->events.lock()->empty());
    clock->advance(1ms);
    auto ended = session->window.wait_for<events::Ended>(*session->handle.shared);
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->reason, "no answer from " + text +
                                 ". A firewall on that computer is probably blocking the port: "
                                 "allow incoming TCP on it there (Linux: `sudo ufw allow " +
                                 std::to_string(ntohs(address.sin6_port)) +
                                 "/tcp`; Windows: allow Zorvik in Windows Firewall)");
    ::close(fd);
    for (int filler : fillers)
      ::close(filler);
  }

  // A host that takes the connection and says nothing.
  TcpHost host(runner.executor());
  auto mute = runner.start(host.accept_mute());
  auto session = start(runner, direct_to(host.address()), options);
  auto socket = mute.get();
  ASSERT_TRUE(waits_for(*clock, 45s));
  clock->advance(44s);
  EXPECT_TRUE(session->handle.shared->events.lock()->empty());
  clock->advance(1s);
  auto ended = session->window.wait_for<events::Ended>(*session->handle.shared);
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->reason, "the remote device did not answer (is it online?)");
}

// A starter that records the threads asked for and refuses one of them.
struct RecordingStarter {
  std::shared_ptr<std::vector<std::string>> names = std::make_shared<std::vector<std::string>>();
  std::string refuse;
  ThreadStarter starter() const {
    return [names = names, refuse = refuse](std::string name, std::function<void()> body) {
      names->push_back(name);
      if (name == refuse) return Status(fail(os_error(EAGAIN)));
      return start_detached_thread(std::move(name), std::move(body));
    };
  }
};

// Sends a few messages, then gives back the first two the controller sends.
asio::awaitable<std::vector<proto::ControllerToHost>> host_that_talks(TcpHost& host) {
  auto peer = co_await host.accept(password_host());
  std::vector<proto::ControllerToHost> got;
  if (!peer) co_return got;
  proto::to_controller::HostInfo info;
  info.name = "front-desk";
  info.displays.push_back(proto::DisplayInfo{0, "Display 1", 2, 2, true});
  info.level = proto::AccessLevel::Control;
  proto::to_controller::VideoFrame frame;
  frame.width = 2;
  frame.height = 2;
  frame.frame = 41;
  frame.keyframe = true;
  frame.data = {0, 0, 0, 1, 0x65};
  const proto::HostToController messages[] = {info, frame,
                                              proto::to_controller::Notice{"Welcome."}};
  for (const auto& message : messages)
    co_await peer->channel.sender.send(message);
  while (got.size() < 2) {
    auto message = co_await next_from_controller(peer->channel.receiver);
    if (!message) break;
    got.push_back(std::move(*message));
  }
  co_return got;
}

// Reads the pings, counting them, and never answers.
asio::awaitable<bool> host_that_listens(TcpHost& host, std::shared_ptr<std::atomic<int>> pings) {
  auto peer = co_await host.accept(password_host());
  if (!peer) co_return false;
  while (auto message = co_await next_from_controller(peer->channel.receiver, false)) {
    if (std::holds_alternative<proto::to_host::Ping>(*message)) ++*pings;
  }
  co_return true;
}

TEST(DirectSession, HostMessagesReachTheWindowAndInputReachesTheHost) {
  AsyncRunner runner;
  TcpHost host(runner.executor());
  auto environment = std::make_shared<FakeEnvironment>();
  environment->mode = kClipboardOff;
  environment->decoders = [](std::shared_ptr<SessionShared> shared,
                             Wake wake) -> Result<std::unique_ptr<FrameDecoder>> {
    auto count = std::make_shared<std::uint64_t>(0);
    return std::make_unique<ScriptedDecoder>([shared, wake, count](std::span<const std::uint8_t>) {
      auto pixels = std::make_shared<const std::vector<std::uint8_t>>(16, 0x7F);
      shared->publish_picture(Picture{pixels, ++*count, 2, 2});
      wake();
      return Result<bool>(true);
    });
  };
  RecordingStarter threads;
  SessionOptions options;
  options.start_thread = threads.starter();

  auto host_side = runner.start(host_that_talks(host));
  auto session = start(runner, direct_to(host.address()), options, environment);
  auto& shared = *session->handle.shared;
  ASSERT_TRUE(session->window.wait_for<events::Notice>(shared));
  EXPECT_EQ(session->window.tags(), (std::vector<std::size_t>{0, 1, 7, 3}));
  ASSERT_TRUE(eventually([&] { return shared.frames_decoded.load() == 1; }));
  auto picture = shared.take_latest_picture();
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->frame, 1u);
  EXPECT_EQ(shared.last_picture.get()->frame, 1u);
  session->handle.send(proto::to_host::PointerMove{0.5F, 0.25F});
  auto got = host_side.get();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], (proto::ControllerToHost{proto::to_host::VideoAck{41}}));
  EXPECT_EQ(got[1], (proto::ControllerToHost{proto::to_host::PointerMove{0.5F, 0.25F}}));
  // The host has gone: the reader's error ends the session.
  auto ended = session->window.wait_for<events::Ended>(shared);
  ASSERT_TRUE(ended);
  ASSERT_TRUE(ended->reason);
  EXPECT_TRUE(ended->reason->starts_with("connection lost: ")) << *ended->reason;
  EXPECT_EQ(shared.frames_received.load(), 1u);
  // No clipboard thread with the clipboard off, and the state says so.
  EXPECT_EQ(*threads.names,
            (std::vector<std::string>{"zorvik-keys", "zorvik-decode", "zorvik-audio-play"}));
  EXPECT_EQ(shared.clipboard_state.lock()->mode, kClipboardOff);
  EXPECT_TRUE(shared.clipboard_state.lock()->may_control);
}

TEST(DirectSession, AHostThatStopsAnsweringEndsTheSessionOnTheSessionClock) {
  AsyncRunner runner;
  testsupport::LogCapture log;
  auto clock = std::make_shared<ManualClock>();
  SessionOptions options;
  options.clock = clock;
  TcpHost host(runner.executor());
  auto pings = std::make_shared<std::atomic<int>>(0);
  auto host_side = runner.start(host_that_listens(host, pings));
  auto session = start(runner, direct_to(host.address()), options);
  auto& shared = *session->handle.shared;
  ASSERT_TRUE(session->window.wait_for<events::Connected>(shared));
  // The first ping goes out at once.
  ASSERT_TRUE(eventually([&] { return pings->load() == 1; }));
  for (int t = 2; t <= 46; t += 2) {
    ASSERT_TRUE(waits_for(*clock, 2s)) << t;
    clock->advance(2s);
    if (t < 46) {
      ASSERT_TRUE(eventually([&] { return pings->load() == t / 2 + 1; })) << t;
    }
  }
  auto ended = session->window.wait_for<events::Ended>(shared);
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->reason, "connection lost: the computer has not answered for 45s");
  EXPECT_EQ(log.matching("the host has not answered for 8s").size(), 1u);
  EXPECT_EQ(log.matching("the host has not answered for").size(), 1u);
  EXPECT_TRUE(host_side.get());
}

TEST(DirectSession, AThreadThatCannotStartEndsTheSessionAndReleasesTheChannel) {
  AsyncRunner runner;
  TcpHost host(runner.executor());
  RecordingStarter threads;
  threads.refuse = "zorvik-decode";
  SessionOptions options;
  options.start_thread = threads.starter();
  // The host's side closes once the controller's writer has let go of its half.
  auto host_side = runner.start(host_until_gone(host, password_host()));
  auto session = start(runner, direct_to(host.address()), options);
  auto ended = session->window.wait_for<events::Ended>(*session->handle.shared);
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->reason, "Resource temporarily unavailable");
  // The window still holds its handle, yet the host sees the end.
  EXPECT_TRUE(host_side.get());
  EXPECT_FALSE(session->handle.stop->notified());
}

// Closes the session and gives the text of the notice just before its `Ended`, if there is one.
std::string close_and_read_the_last_notice(Session& session) {
  session.handle.stop->notify();
  if (!session.window.wait_for<events::Ended>(*session.handle.shared)) return "(no end)";
  const auto& seen = session.window.seen();
  if (seen.size() < 2) return "(no notice)";
  const auto* notice = std::get_if<events::Notice>(&seen[seen.size() - 2]);
  return notice ? notice->text : "(no notice)";
}

TEST(DirectSession, ARecordingStillRunningAtTheEndIsReportedBeforeEnded) {
  AsyncRunner runner;
  testsupport::TempDir folder;
  TcpHost host(runner.executor());
  auto host_side = runner.start(host_until_gone(host, password_host()));
  auto session = start(runner, direct_to(host.address()));
  auto& shared = *session->handle.shared;
  ASSERT_TRUE(session->window.wait_for<events::Connected>(shared));
  auto started = shared.recorder.start(folder.path(), "Zorvik test", [&] {
    session->handle.outgoing.push(proto::to_host::RequestKeyframe{});
  });
  ASSERT_TRUE(started) << started.error().chained_text();
  // The notice comes just before the end: no picture came, so nothing was kept.
  const std::string notice = close_and_read_the_last_notice(*session);
  EXPECT_TRUE(notice.starts_with("The recording could not be saved: nothing was recorded"))
      << notice;
  EXPECT_FALSE(shared.recorder.running());
  EXPECT_TRUE(host_side.get());
}

// Waits for the recording's requests, answers with a key frame, a sound packet and a notice,
// then keeps every message until the controller goes.
asio::awaitable<std::vector<proto::ControllerToHost>> host_being_recorded(TcpHost& host) {
  auto peer = co_await host.accept(password_host());
  std::vector<proto::ControllerToHost> got;
  if (!peer) co_return got;
  while (got.size() < 2) {
    auto message = co_await next_from_controller(peer->channel.receiver);
    if (!message) co_return got;
    if (!std::holds_alternative<proto::to_host::VideoAck>(*message))
      got.push_back(std::move(*message));
  }
  proto::to_controller::VideoFrame frame;
  frame.width = 320;
  frame.height = 240;
  frame.frame = 1;
  frame.keyframe = true;
  frame.data = {0,    0,    0,    1,    0x67, 0x42, 0xC0, 0x1E, 0xDA, 0,    0,    0,   1,
                0x68, 0xCE, 0x3C, 0x80, 0,    0,    0,    1,    0x65, 0x88, 0x84, 0x21};
  const proto::HostToController messages[] = {
      frame, proto::to_controller::Audio{1, std::vector<std::uint8_t>(40, 0x5A)},
      proto::to_controller::Notice{"recorded"}};
  for (const auto& message : messages)
    co_await peer->channel.sender.send(message);
  while (auto message = co_await next_from_controller(peer->channel.receiver))
    if (!std::holds_alternative<proto::to_host::VideoAck>(*message))
      got.push_back(std::move(*message));
  co_return got;
}

TEST(DirectSession, ARecordingRunningWhenTheSessionEndsIsSavedAndSaidSoBeforeEnded) {
  AsyncRunner runner;
  testsupport::TempDir folder;
  TcpHost host(runner.executor());
  auto host_side = runner.start(host_being_recorded(host));
  auto session = start(runner, direct_to(host.address()));
  auto& shared = *session->handle.shared;
  ASSERT_TRUE(session->window.wait_for<events::Connected>(shared));
  auto path = session->handle.start_recording(folder.path(), "front-desk");
  ASSERT_TRUE(path) << path.error().chained_text();
  // The host's notice comes after the frame and the sound it sent, so both were recorded.
  ASSERT_TRUE(session->window.wait_for<events::Notice>(shared));
  EXPECT_EQ(close_and_read_the_last_notice(*session),
            "The recording was saved to " + path->string());
  EXPECT_FALSE(shared.recorder.running());

  const auto layout = record::testing::read_layout(record::testing::read_file(path->string()));
  EXPECT_NE(layout.segment_size, record::testing::Element::kUnknown) << "the file was finished";
  ASSERT_EQ(layout.clusters.size(), 1u);
  EXPECT_EQ(layout.clusters[0].blocks.size(), 2u);
  // The recording asked for a key frame and the sound; at the end no sound request follows.
  const auto got = host_side.get();
  EXPECT_EQ(got, (std::vector<proto::ControllerToHost>{proto::to_host::RequestKeyframe{},
                                                       proto::to_host::SetSound{96000}}));
}

}  // namespace
}  // namespace zk::client
