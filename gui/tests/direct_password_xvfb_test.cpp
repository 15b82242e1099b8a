// The direct route's password prompt as a person meets it: `zorvik --connect 127.0.0.1:P` on
// Xvfb B asks for the password before it dials, in the muted colour; typing mistakes are shown
// in the danger colour and cost what the host allows, so four of them still leave the right
// password its way in; once the host refuses for too many, the window says so in a sentence.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <string_view>

#include "session_on_xvfb.hpp"
#include "zk/client/session_task.hpp"
#include "zk/testsupport/log_capture.hpp"
#include "zorvik/gui/tweaks.hpp"

namespace zorvik::gui::viewer {
namespace {

using namespace std::chrono_literals;

std::size_t count(const std::string& text, std::string_view part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++n;
  return n;
}

class DirectPasswordOnXvfb : public SessionWindowOnXvfb {
 protected:
  // `zorvik --connect` to the host; the session window once it shows the prompt.
  zk::testsupport::XWindow start(SharingHost& sharing,
                                 std::optional<zk::testsupport::ChildProcess>& zorvik) {
    ::setenv("DISPLAY", b_->display().c_str(), 1);
    ::setenv("HOME", home_.path().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home_.path() / "config").c_str(), 1);
    log_start_ = slurp(log_).size();
    zorvik.emplace(std::vector<std::string>{ZORVIK_BINARY, "--connect",
                                            "127.0.0.1:" + std::to_string(sharing.port),
                                            "--log-file", log_.string(), "--debug"});
    auto window = xb_->wait_for_window("zorvik-session", 60s);
    EXPECT_TRUE(window) << slurp(log_);
    if (!window) return {};
    EXPECT_TRUE(eventually([&] {
      return log().find("Connecting -> NeedPassword") != std::string::npos;
    })) << log();
    EXPECT_EQ(xdotool({"windowfocus", "--sync", std::to_string(window->id)}).status, 0);
    return *window;
  }
  // This run's part of the log.
  std::string log() const { return slurp(log_).substr(log_start_); }

  // Types `password` into the prompt and waits for the window to reach `state`.
  void log_on(const std::string& password, std::string_view state, std::size_t times = 1) {
    EXPECT_EQ(xdotool({"type", "--delay", "30", password}).status, 0);
    EXPECT_EQ(xdotool({"key", "Return"}).status, 0);
    EXPECT_TRUE(eventually([&] { return count(log(), state) >= times; }, 60s))
        << "waiting for " << state << "\n"
        << log();
  }

  // The pixels of the prompt's card in the danger colour (the toolbar above it left out).
  int danger_pixels(const zk::testsupport::XWindow& window) {
    const zk::base::Colour danger = Tweaks().colors.danger;
    int n = 0;
    auto frame = capture_b();
    if (!frame) return -1;
    for (int y = window.y + 80; y < window.y + window.height - 10; ++y) {
      for (int x = window.x + window.width / 2 - 250; x < window.x + window.width / 2 + 250; ++x) {
        const std::uint8_t* p =
            &frame->pixels[(static_cast<std::size_t>(y) * frame->width + x) * 4];
        if (std::abs(p[0] - danger.r) < 24 && std::abs(p[1] - danger.g) < 24 &&
            std::abs(p[2] - danger.b) < 24)
          ++n;
      }
    }
    return n;
  }

  std::size_t log_start_ = 0;
};

constexpr std::string_view kWrong = "-> Closed(\"Wrong password\")";

TEST_F(DirectPasswordOnXvfb, FourWrongPasswordsThenTheRightOneGetsInAndALockOutIsASentence) {
  zk::testsupport::LogCapture host_log;
  SharingHost sharing(a_->display());
  ASSERT_TRUE(sharing.wait([&] { return sharing.host->status().direct_port == sharing.port; }));
  std::optional<zk::testsupport::ChildProcess> zorvik;
  const zk::testsupport::XWindow window = start(sharing, zorvik);
  ASSERT_NE(window.id, 0U);
  // Asked before anything is dialed: the host saw nobody, and the first step is not drawn as a
  // failure.
  EXPECT_TRUE(host_log.matching("handshake with").empty());
  int danger = -1;
  ASSERT_TRUE(eventually([&] {
    danger = danger_pixels(window);
    return danger == 0;
  })) << danger;

  for (std::size_t attempt = 1; attempt <= 4; ++attempt)
    log_on("wrong-" + std::to_string(attempt), kWrong, attempt);
  EXPECT_TRUE(eventually([&] { return danger_pixels(window) > 20; }));
  EXPECT_EQ(host_log.matching("failed: wrong password").size(), 4U);

  log_on(sharing.host->status().otp, "-> Connected");
  ASSERT_TRUE(sharing.wait([&] { return sharing.host->status().sessions.size() == 1; }));
  EXPECT_EQ(host_log.matching("wrong password").size(), 4U);
  close_all(window, sharing, *zorvik);

  // Asked again: the fifth wrong password is still the host's to judge; after it the host
  // refuses the address before a word, and the window says what that means.
  const zk::testsupport::XWindow again = start(sharing, zorvik);
  ASSERT_NE(again.id, 0U);
  log_on("wrong-5", kWrong);
  log_on("wrong-6",
         "-> Closed(\"" + std::string(zk::client::kClosedBeforeGreetingText) + "\")");
  EXPECT_EQ(host_log.matching("failed: wrong password").size(), 5U);
  EXPECT_FALSE(host_log.matching("too many failed attempts").empty());
  EXPECT_TRUE(eventually([&] { return danger_pixels(again) > 20; }));
  close_all(again, sharing, *zorvik);
}

}  // namespace
}  // namespace zorvik::gui::viewer
