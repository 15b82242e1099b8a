// The helper's keys as they reach the shared computer, on two X servers: a key pressed in the
// moment the keyboard hook takes the keyboard is pressed and released once on A and held by
// nobody afterwards; and with a German layout on both sides, the key between left Shift and Z
// types "<", ">" and "|" on A as it does on B.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "session_on_xvfb.hpp"
#include "test_keyboard.hpp"
#include "zk/testsupport/child_process.hpp"
#include "zk/testsupport/run_tool.hpp"

namespace zorvik::gui::viewer {
namespace {

using namespace std::chrono_literals;
using KeyEvents = std::vector<std::pair<std::uint8_t, bool>>;
using testing::Keyboard;

// The fitted picture of A's 1920 x 1080 screen fills the 1280 x 800 window below its toolbar.
constexpr int kOnPictureX = 801, kOnPictureY = 608;
constexpr int kToolbarX = 100, kToolbarY = 25;

TEST_F(SessionWindowOnXvfb, AKeyPressedAsTheKeyboardIsTakenIsPressedAndReleasedOnceOnA) {
  ASSERT_TRUE(xa_->fill(0, 0, 1920, 1080, 0x406080));
  SharingHost sharing(a_->display());
  ASSERT_TRUE(sharing.wait([&] { return sharing.host->status().direct_port == sharing.port; }));
  std::optional<zk::testsupport::ChildProcess> zorvik;
  const zk::testsupport::XWindow window = connect(sharing, zorvik);
  ASSERT_NE(window.id, 0U);
  const std::string on_x = std::to_string(window.x + kOnPictureX);
  const std::string on_y = std::to_string(window.y + kOnPictureY);
  // A program on A has the keyboard.
  ASSERT_TRUE(xa_->open_key_window(1200, 690, 0x808080));
  const auto a_key = xa_->keycode_of('a');
  ASSERT_TRUE(a_key && *a_key != 0);
  Keyboard b_keyboard(b_->display());

  // Control has come once the picture takes the keys; then the pointer rests on the toolbar and
  // the hook lets the keyboard go.
  EXPECT_EQ(xdotool({"mousemove", "--sync", on_x, on_y}).status, 0);
  ASSERT_TRUE(eventually([&] { return capturing(slurp(log_)) == true && b_keyboard.taken(); }))
      << slurp(log_);
  EXPECT_EQ(xdotool({"mousemove", "--sync", std::to_string(window.x + kToolbarX),
                     std::to_string(window.y + kToolbarY)})
                .status,
            0);
  ASSERT_TRUE(eventually([&] { return capturing(slurp(log_)) == false && !b_keyboard.taken(); }))
      << slurp(log_);

  // Onto the picture and "a" down in the same breath: the press reaches B's window before the
  // hook has the keyboard, the release comes to the hook.
  EXPECT_EQ(xdotool({"mousemove", on_x, on_y, "keydown", "a"}).status, 0);
  const auto pressed_at = std::chrono::steady_clock::now();
  ASSERT_TRUE(eventually([&] { return b_keyboard.taken(); })) << slurp(log_);
  std::this_thread::sleep_until(pressed_at + 150ms);
  EXPECT_EQ(xdotool({"keyup", "a"}).status, 0);

  const KeyEvents once{{*a_key, true}, {*a_key, false}};
  EXPECT_EQ(xa_->key_events(2, 15s), once) << slurp(log_);
  // Nothing more comes (a key left held would repeat), and nothing is held on A.
  EXPECT_EQ(xa_->key_events(3, 1500ms), once);
  EXPECT_EQ(xa_->key_down(*a_key), false);

  close_all(window, sharing, *zorvik);
}

// Both computers have a German keyboard layout.
class SessionWindowGerman : public SessionWindowOnXvfb {
 protected:
  void SetUp() override {
    SessionWindowOnXvfb::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    for (const auto& server : {a_->display(), b_->display()}) {
      const auto set = zk::testsupport::run_tool({"setxkbmap", "-display", server, "de"}, 30s);
      if (!set.started) GTEST_SKIP() << "setxkbmap cannot run here";
      ASSERT_EQ(set.status, 0) << set.err;
    }
  }
};

// What xev on A reads from each key press: the characters, in order.
std::string typed_text(zk::testsupport::ChildProcess& xev, std::size_t length) {
  std::string text;
  bool press = false;
  const auto give_up = std::chrono::steady_clock::now() + 60s;
  while (text.size() < length && std::chrono::steady_clock::now() < give_up) {
    const std::string line = xev.line();
    if (line.starts_with("KeyPress event")) press = true;
    if (line.starts_with("KeyRelease event")) press = false;
    const auto at = line.find("XLookupString gives ");
    if (!press || at == std::string::npos) continue;
    if (line.find("gives 0 bytes") != std::string::npos) continue;
    // `XLookupString gives 1 bytes: (3c) "<"`
    const auto open = line.find('"');
    const auto close = line.rfind('"');
    if (open == std::string::npos || close <= open) continue;
    text += line.substr(open + 1, close - open - 1);
  }
  return text;
}

TEST_F(SessionWindowGerman, TheKeyBetweenLeftShiftAndZTypesOnAAsOnB) {
  ASSERT_TRUE(xa_->fill(0, 0, 1920, 1080, 0x406080));
  zk::testsupport::ChildProcess xev({"env", "DISPLAY=" + a_->display(), "stdbuf", "-oL", "xev",
                                     "-event", "keyboard", "-geometry", "300x200+1500+800"});
  ASSERT_TRUE(xev.started());
  const auto focused =
      zk::testsupport::run_tool({"env", "DISPLAY=" + a_->display(), "xdotool", "search", "--sync",
                                 "--name", "Event Tester", "windowfocus", "--sync"},
                                30s);
  ASSERT_EQ(focused.status, 0) << focused.err;

  SharingHost sharing(a_->display());
  ASSERT_TRUE(sharing.wait([&] { return sharing.host->status().direct_port == sharing.port; }));
  std::optional<zk::testsupport::ChildProcess> zorvik;
  const zk::testsupport::XWindow window = connect(sharing, zorvik);
  ASSERT_NE(window.id, 0U);
  Keyboard b_keyboard(b_->display());
  EXPECT_EQ(xdotool({"mousemove", "--sync", std::to_string(window.x + kOnPictureX),
                     std::to_string(window.y + kOnPictureY)})
                .status,
            0);
  ASSERT_TRUE(eventually([&] { return capturing(slurp(log_)) == true && b_keyboard.taken(); }))
      << slurp(log_);

  // The keys a German typist presses for `echo "<a|b>"`, by their place: "<" is the key
  // between left Shift and Z (94, "LSGT"), ">" the same with Shift, "|" with AltGr (108);
  // '"' is Shift+2.
  constexpr std::uint8_t kE = 26, kC = 54, kH = 43, kO = 32, kSpace = 65, k2 = 11, kA = 38, kB = 56,
                         kIso = 94, kShift = 50, kAltGr = 108;
  struct Stroke {
    std::uint8_t key;
    std::uint8_t with = 0;
  };
  const Stroke strokes[] = {{kE},   {kC}, {kH},           {kO}, {kSpace},       {k2, kShift},
                            {kIso}, {kA}, {kIso, kAltGr}, {kB}, {kIso, kShift}, {k2, kShift}};
  for (const Stroke& s : strokes) {
    if (s.with != 0) b_keyboard.key(s.with, true);
    b_keyboard.key(s.key, true);
    b_keyboard.key(s.key, false);
    if (s.with != 0) b_keyboard.key(s.with, false);
    std::this_thread::sleep_for(30ms);
  }
  const std::string want = "echo \"<a|b>\"";
  EXPECT_EQ(typed_text(xev, want.size()), want) << slurp(log_);

  close_all(window, sharing, *zorvik);
}

}  // namespace
}  // namespace zorvik::gui::viewer
