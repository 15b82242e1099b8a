// A session window over a real controller session on loopback, against the scripted host: the
// host opens a terminal, its output is shown with its colours, the window's keys reach the host
// as the terminal's bytes after its size, and absurd values from the host leave the window
// working.
#include <gtest/gtest.h>

#include <GLFW/glfw3.h>

#include <chrono>
#include <functional>
#include <string_view>
#include <thread>

#include "loopback_window.hpp"
#include "zk/client/clock.hpp"
#include "zk/testsupport/log_capture.hpp"
#include "zk/testsupport/tcp_forwarder.hpp"

namespace zorvik::gui::viewer {
namespace {

using namespace std::chrono_literals;
namespace tc = zk::proto::to_controller;
namespace th = zk::proto::to_host;

class SessionWindowOverLoopback : public LoopbackWindowTest {
 protected:
  // What the host got that is terminal input or a terminal size, in order.
  std::vector<zk::proto::ControllerToHost> terminal_messages() {
    std::vector<zk::proto::ControllerToHost> out;
    for (auto& m : host().received()) {
      if (std::holds_alternative<th::TerminalInput>(m) ||
          std::holds_alternative<th::TerminalResize>(m))
        out.push_back(m);
    }
    return out;
  }

  static tc::TerminalOutput output(std::string_view bytes) {
    return {std::vector<std::uint8_t>(bytes.begin(), bytes.end())};
  }
  static th::TerminalInput input(std::string_view bytes) {
    return {std::vector<std::uint8_t>(bytes.begin(), bytes.end())};
  }
  static Event up() { return {.kind = Event::Kind::Key, .key = GLFW_KEY_UP, .action = GLFW_PRESS}; }

  // The first `n` characters of the terminal's top row.
  static std::string top_row(const SessionWindow& w, std::size_t n) {
    std::string text;
    if (!w.terminal()) return text;
    const auto row = w.terminal()->model.visible_row(0);
    for (std::size_t i = 0; i < n && i < row.size(); ++i)
      text += row[i].text();
    return text;
  }
};

TEST_F(SessionWindowOverLoopback, TheHostsTerminalGetsItsSizeThenTheKeysBytes) {
  auto w = open();
  ASSERT_TRUE(connected(*w));
  host().send(tc::SessionKind{zk::proto::DeviceKind::Terminal});
  host().send(output("\x1b[1;31mhot\x1b[0m cold"));
  ASSERT_TRUE(frames_until(*w, [&] { return top_row(*w, 8) == "hot cold"; }));
  const auto row = w->terminal()->model.visible_row(0);
  EXPECT_TRUE(row[0].bold);

  frame(*w, {up()});
  ASSERT_TRUE(frames_until(*w, [&] { return terminal_messages().size() >= 2; }));
  const TerminalSize size = w->terminal()->model.size();
  EXPECT_EQ(terminal_messages(), (std::vector<zk::proto::ControllerToHost>{
                                     th::TerminalResize{size.cols, size.rows}, input("\x1b[A")}));

  // Application cursor keys asked for: Up is ESC O A.
  host().send(output("\x1b[?1h"));
  host().send(output("\x1b[2J\x1b[Hready"));
  ASSERT_TRUE(frames_until(*w, [&] { return top_row(*w, 5) == "ready"; }));
  frame(*w, {up()});
  ASSERT_TRUE(frames_until(*w, [&] { return terminal_messages().size() >= 3; }));
  EXPECT_EQ(terminal_messages().back(), zk::proto::ControllerToHost{input("\x1bOA")});
  w->close();
}

TEST_F(SessionWindowOverLoopback, AbsurdValuesFromTheHostLeaveTheWindowWorking) {
  zk::testsupport::LogCapture log(zk::log::Filter(zk::log::Level::Info));
  auto w = open();
  ASSERT_TRUE(connected(*w));
  // 4096 displays announced, the one shown 9999.
  std::vector<zk::proto::DisplayInfo> displays(4096);
  for (std::uint32_t i = 0; i < displays.size(); ++i)
    displays[i] = {i, "Display " + std::to_string(i + 1), 1920, 1080, i == 0};
  host().send(tc::DisplayList{displays, 9999});
  // 16 MiB of noise to the terminal, in the pieces a host sends, then a reset and a marker.
  host().send(tc::SessionKind{zk::proto::DeviceKind::Terminal});
  std::uint64_t seed = 0x9E3779B97F4A7C15ULL;
  for (int piece = 0; piece < 256; ++piece) {
    tc::TerminalOutput noise;
    noise.data.resize(64 * 1024);
    for (auto& b : noise.data) {
      seed ^= seed << 13;
      seed ^= seed >> 7;
      seed ^= seed << 17;
      b = static_cast<std::uint8_t>(seed);
    }
    host().send(std::move(noise));
  }
  host().send(
      output("\x1b"
             "c"
             "after the noise"));
  // A sanitized build on a busy machine parses slowly: the limit is for a hang, not for speed.
  EXPECT_TRUE(frames_until(
      *w, [&] { return top_row(*w, 15) == "after the noise"; }, std::chrono::seconds(300)))
      << top_row(*w, 40);
  EXPECT_TRUE(w->is_open());
  EXPECT_EQ(w->state().kind, ConnectionState::Kind::Connected);

  // The terminal still takes keys and the session still carries them.
  const std::size_t before = terminal_messages().size();
  frame(*w, {up()});
  EXPECT_TRUE(frames_until(*w, [&] { return terminal_messages().size() > before; }));
  EXPECT_EQ(terminal_messages().back(), zk::proto::ControllerToHost{input("\x1b[A")});
  w->close();
  // The window never held its thread long enough for the watchdog to speak.
  EXPECT_TRUE(log.matching("inside one pass").empty()) << log.matching("inside one pass")[0];
}

// A connection that is lost keeps its window: first a network that stops delivering (the host
// falls silent on the session's clock), then, connected again, one that resets. Each time the
// window stays with the reason and its Reconnect, and the log says what happened. A host that
// ends the session in order closes the window as before.
TEST_F(SessionWindowOverLoopback, ALostConnectionKeepsTheWindowWithTheReasonAndAReconnect) {
  using zk::client::testing::ScriptedHost;
  zk::testsupport::LogCapture log(zk::log::Filter(zk::log::Level::Info));
  auto port_of = [](const std::string& address) {
    return static_cast<std::uint16_t>(std::stoi(address.substr(address.rfind(':') + 1)));
  };
  ScriptedHost silent(runner_), resetting(runner_), ending(runner_);
  zk::testsupport::TcpForwarder stalls(port_of(silent.address()));
  zk::testsupport::TcpForwarder resets(port_of(resetting.address()));
  auto clock = std::make_shared<zk::client::ManualClock>();
  int connections = 0;
  environment_->mode = zk::client::kClipboardOff;
  ViewerContext context;
  context.settings = settings_;
  context.chime = [] {};
  // Each connection of the window goes its own way: through the network that stalls, through
  // the one that resets, then straight to a host that ends the session.
  context.connector = [&](const zk::client::ConnectRequest&, zk::client::Wake wake) {
    const int n = connections++;
    const std::string address =
        n == 0   ? "127.0.0.1:" + std::to_string(stalls.port())
        : n == 1 ? "127.0.0.1:" + std::to_string(resets.port())
                 : ending.address();
    zk::client::SessionOptions options;
    if (n == 0) options.clock = clock;
    return zk::client::start_client_session(
        runner_.executor(), zk::client::routes::Direct{address, zk::client::testing::kPassword},
        zk::client::testing::test_identity(), environment_, std::move(wake), std::move(options));
  };
  SessionWindow w(1, zk::client::ConnectRequest{zk::client::routes::Direct{"pc:1", "pw"}, {}},
                  std::move(context), false, 2, false);
  auto stays_with = [&](std::string_view reason_start) {
    EXPECT_TRUE(w.is_open());
    EXPECT_TRUE(w.connection_lost());
    EXPECT_EQ(w.state().kind, ConnectionState::Kind::Closed);
    EXPECT_TRUE(w.state().reason.starts_with(reason_start)) << w.state().reason;
    frame(w);
    EXPECT_TRUE(find(w, "Session ended"));
    EXPECT_TRUE(find(w, w.state().reason)) << "the reason is not shown";
    EXPECT_TRUE(find(w, "Reconnect"));
    EXPECT_FALSE(find(w, "Log on")) << "a password prompt instead of the reason";
    EXPECT_EQ(log.matching("the remote computer ended the session").size(), 0U);
    EXPECT_EQ(log.matching(fmt::format("session window 1: {}; the window stays to connect again",
                                       w.state().reason))
                  .size(),
              1U);
  };

  // The network stops delivering: 45 s later on the session's clock the host counts as lost.
  ASSERT_TRUE(connected(w));
  stalls.stall();
  for (int i = 0; i < 40 && w.state().kind == ConnectionState::Kind::Connected; ++i) {
    clock->advance(std::chrono::seconds(2));
    frames_until(w, [] { return false; }, std::chrono::seconds(0));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    frame(w);
  }
  ASSERT_TRUE(frames_until(w, [&] { return w.state().kind == ConnectionState::Kind::Closed; }));
  stays_with("connection lost: the computer has not answered for 45s");

  // Connected again, through a network that then resets the connection.
  click(w, "Reconnect");
  ASSERT_TRUE(connected(w));
  EXPECT_FALSE(w.connection_lost());
  resets.reset_all();
  ASSERT_TRUE(frames_until(w, [&] { return w.state().kind == ConnectionState::Kind::Closed; }));
  stays_with("connection lost: ");
  EXPECT_EQ(log.matching("the connection broke: connection closed: Connection reset by peer").size(),
            1U);

  // A host that ends the session in order closes the window, as the person there chose.
  click(w, "Reconnect");
  ASSERT_TRUE(connected(w));
  ending.close();
  ASSERT_TRUE(frames_until(w, [&] { return !w.is_open(); }));
  EXPECT_FALSE(w.connection_lost());
  EXPECT_EQ(log.matching("session window 1: the remote computer ended the session").size(), 1U);
}

}  // namespace
}  // namespace zorvik::gui::viewer
