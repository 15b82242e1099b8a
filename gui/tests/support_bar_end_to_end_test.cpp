// The support window and the session bar as a person meets them, on two computers: `zorvik
// --share` on Xvfb A with its real session bar, `zorvik --connect` on Xvfb B reaching it
// straight over the network by address and port, each with its own home folder, driven only by
// XTest input and read back with the program's own X11 capture.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host_with_bar.hpp"
#include "two_computers.hpp"
#include "zk/testsupport/child_process.hpp"
#include "zk/testsupport/eventually.hpp"
#include "zk/testsupport/run_tool.hpp"
#include "zk/testsupport/xclip.hpp"
#include "zorvik/gui/session_bar/compositor_check.hpp"
#include "zorvik/host/settings/config.hpp"

namespace zorvik::gui::support {
namespace {

using zk::testsupport::eventually;

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::Box;
using testing::Computer;
using testing::Look;
using testing::off_fill_across;
using testing::Rgb;
using testing::Shot;
using testing::Span;

constexpr std::uint32_t kReturn = 0xff0d;
constexpr std::uint32_t kControl = 0xffe3;
constexpr std::array<std::uint32_t, 4> kDesktop{0xD03020, 0x20B040, 0x2050D0, 0xE0C020};
// Nothing listens there: the relay cannot be reached from either computer.
constexpr const char* kNoRelay = "http://127.0.0.1:1";
constexpr auto kLong = 90s;
// The unfolded bar with one person: control, clipboard, Disconnect, the Draw menu, Chat and the
// fold button at least (the drawing toggle has no frame while it cannot draw).
constexpr std::size_t kUnfolded = 6;

Box box_of(const zk::testsupport::XWindow& w) {
  return Box{w.x, w.y, w.x + w.width, w.y + w.height};
}

// The relative luminance of a colour, 0..1.
double luminance(const Rgb& c) {
  const auto channel = [](int v) {
    const double s = v / 255.0;
    return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(c.r) + 0.7152 * channel(c.g) + 0.0722 * channel(c.b);
}
double contrast(const Rgb& a, const Rgb& b) {
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Pixels that differ between two pictures of the same screen inside `box`.
int changed(const Shot& a, const Shot& b, const Box& box) {
  int n = 0;
  for (int y = box.y0; y < box.y1; ++y)
    for (int x = box.x0; x < box.x1; ++x)
      n += !testing::near(a.at(x, y), b.at(x, y), 3);
  return n;
}

// The colour most pixels of `box` have: a button's fill.
Rgb commonest(const Shot& s, const Box& box) {
  std::vector<std::pair<Rgb, int>> seen;
  for (int y = box.y0; y < box.y1; ++y) {
    for (int x = box.x0; x < box.x1; ++x) {
      const Rgb c = s.at(x, y);
      auto it = std::ranges::find_if(seen, [&](const auto& e) { return e.first == c; });
      if (it == seen.end()) {
        seen.emplace_back(c, 1);
      } else {
        ++it->second;
      }
    }
  }
  if (seen.empty()) return {};
  return std::ranges::max_element(seen, {}, &std::pair<Rgb, int>::second)->first;
}

// The ink of a label on its button: pixels standing out from the fill by at least `ratio`.
int readable_ink(const Shot& s, const Box& box, double ratio) {
  const Rgb fill = commonest(s, box);
  int n = 0;
  for (int y = box.y0; y < box.y1; ++y)
    for (int x = box.x0; x < box.x1; ++x)
      n += contrast(s.at(x, y), fill) >= ratio;
  return n;
}

void xdotool(const Computer& c, std::vector<std::string> args) {
  args.insert(args.begin(), {"env", "DISPLAY=" + c.display(), "xdotool"});
  const auto ran = zk::testsupport::run_tool(args);
  ASSERT_EQ(ran.status, 0) << ran.err;
}

class SupportBarEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!zk::testsupport::Xclip::runs()) GTEST_SKIP() << "xclip cannot run here";
    for (const auto* c : {&a_, &b_})
      if (!c->error().empty()) GTEST_SKIP() << "Xvfb cannot start here: " << c->error();
    if (composited() && ::access("/usr/bin/xcompmgr", X_OK) != 0)
      GTEST_SKIP() << "xcompmgr is not installed";
    ASSERT_TRUE(a_.x().fill_quadrants(1280, 720, kDesktop));
    for (Computer* c : {&a_, &b_}) {
      fs::create_directories(c->home() / "run");
      ::chmod((c->home() / "run").c_str(), 0700);
      c->add_environment("XDG_RUNTIME_DIR=" + (c->home() / "run").string());
      c->add_environment("LIBGL_ALWAYS_SOFTWARE=1");
    }
    // A's bar shows in A's own screen capture, which is how this test sees it.
    a_.allow_session_bar();
    a_.add_environment("ZORVIK_OVERLAY_IN_CAPTURE=1");
    a_.add_environment("ZORVIK_LOG=info,zorvik::gui=debug");
    // A takes helpers on its network at a port of its own, as its settings say.
    settings::Config config = settings::Config::new_();
    config.direct_port = port_;
    config.lan_discovery = false;
    const fs::path settings = a_.home() / "config" / "zorvik-support";
    fs::create_directories(settings);
    ASSERT_TRUE(settings::Config::save(settings, config));
    if (composited()) {
      ::setenv("DISPLAY", a_.display().c_str(), 1);
      compositor_.emplace(std::vector<std::string>{"xcompmgr"});
      ASSERT_TRUE(compositor_->started());
      auto check = session_bar::connect_compositor_check();
      ASSERT_TRUE(check);
      ASSERT_TRUE(eventually([&] { return (*check)(); }, 20s)) << "xcompmgr did not start";
    }
  }
  void TearDown() override {
    if (HasFailure()) {
      a_.screen().now().keep("support-bar-end-to-end-a");
      b_.screen().now().keep("support-bar-end-to-end-b");
    }
    if (compositor_) {
      ::kill(compositor_->pid(), SIGTERM);
      compositor_->wait();
    }
  }

  virtual bool composited() const { return false; }

  std::string bar_log() const {
    return testing::slurp(a_.home() / "config" / "zorvik-support" / "zorvik-support.log");
  }

  // A shares with the relay out of reach: its card has no ID (a muted dash), so its first line in
  // the text colour is the password, copied with the Copy button at its end.
  void share_on_a(std::string& password) {
    ASSERT_TRUE(a_.start(kNoRelay, {"--share"})) << a_.log();
    const testing::SupportLayout& l = a_.layout();
    const Look look;
    // The password in the text colour, the relay's failure in red below it.
    const auto ready = [&](const Shot& s) {
      auto card = testing::share_card(l, s);
      return card && !card->strong.empty() && !s.ink_rows(card->box, look.danger, 2).empty();
    };
    Shot shot = a_.screen().when(ready, kLong);
    if (!ready(shot)) shot.keep("support-bar-no-share-card");
    ASSERT_TRUE(ready(shot)) << a_.log();
    shot.keep("support-bar-a-sharing");
    const auto card = testing::share_card(l, shot);
    const Span row = card->strong[0];
    const auto words = testing::ink_columns(
        shot, Box{card->box.x0, row.from, card->box.x1 + 120, row.to}, look.text, 10);
    ASSERT_GE(words.size(), 2U);
    zk::testsupport::Xclip clip(a_.display(), a_.home());
    a_.click((words.back().from + words.back().to) / 2, (row.from + row.to) / 2);
    a_.rest_pointer();
    std::optional<std::string> got;
    ASSERT_TRUE(eventually(
        [&] {
          got = clip.read("UTF8_STRING");
          return got && got->size() == 9;
        },
        kLong));
    password = *got;
  }

  // B reaches A by its address and port; the password typed; connected.
  void connect() {
    std::string password;
    ASSERT_NO_FATAL_FAILURE(share_on_a(password));
    ASSERT_NO_FATAL_FAILURE(testing::connect_directly(b_, kNoRelay, port_, password, session_));
    ASSERT_TRUE(eventually(
        [&] {
          return b_.log().find("session window 1: Connecting -> Connected") != std::string::npos;
        },
        kLong))
        << b_.log();
    auto bar = a_.x().wait_for_window("zorvik-session-bar", kLong);
    ASSERT_TRUE(bar) << a_.log();
    bar_ = *bar;
  }

  // The bar's buttons along its row, left to right, once they stopped changing; unfolded first
  // if it folded (it folds by itself a while after it starts, unless the pointer is on it).
  std::vector<Span> bar_buttons(Shot& shot, std::size_t least) {
    const Look look;
    const auto buttons_in = [&](const Shot& s) {
      std::vector<Span> found;
      auto w = a_.x().wait_for_window("zorvik-session-bar", 1s);
      if (!w) return found;
      bar_ = *w;
      const auto forest = s.runs_across(w->y + 18, w->x, w->x + w->width, look.forest, 3, 1);
      if (forest.empty()) return found;
      // Some buttons are filled with the bar's own colour: the row through their top frames
      // shows each whole, where no text reaches.
      for (int y = w->y + 2; y < w->y + 16; ++y) {
        auto row = off_fill_across(s, y, forest.front().from, forest.back().to, look.forest, 14);
        if (row.size() > found.size()) found = std::move(row);
      }
      return found;
    };
    std::vector<Span> before;
    std::optional<std::chrono::steady_clock::time_point> unfolded_at;
    shot = a_.screen().when(
        [&](const Shot& s) {
          const auto now = buttons_in(s);
          if (now.size() < least &&
              (!unfolded_at || std::chrono::steady_clock::now() - *unfolded_at > 3s)) {
            a_.click(bar_.x + 60, bar_.y + 12);
            rest_away();
            unfolded_at = std::chrono::steady_clock::now();
          }
          const bool same =
              now.size() >= least && now.size() == before.size() &&
              std::equal(now.begin(), now.end(), before.begin(), [](const Span& x, const Span& y) {
                return x.from == y.from && x.to == y.to;
              });
          before = now;
          if (!same) std::this_thread::sleep_for(700ms);
          return same;
        },
        kLong);
    return buttons_in(shot);
  }

  // Which of the bar's `buttons` is "Disconnect", filled with the danger colour.
  std::optional<std::size_t> disconnect_button(const Shot& s,
                                               const std::vector<Span>& buttons) const {
    const Look look;
    const int y = bar_.y + 18;
    for (std::size_t i = 0; i < buttons.size(); ++i) {
      if (s.count(Box{buttons[i].from, y - 8, buttons[i].to, y + 8}, look.danger, 3) > 100)
        return i;
    }
    return std::nullopt;
  }

  // The pointer on A's desktop, clear of every window of the program.
  void rest_away() { (void)a_.x().move_pointer(1270, 710); }

  // A click as a person makes it: the pointer comes to rest first.
  void press(Computer& c, int x, int y) {
    (void)c.x().move_pointer(static_cast<std::int16_t>(x), static_cast<std::int16_t>(y));
    std::this_thread::sleep_for(400ms);
    c.click(x, y);
  }

  // B's chat panel, opened by the tab at the session window's right edge; a line sent there.
  void say_on_b(const std::string& line) {
    const Look look;
    const int edge = session_.x + session_.width - 8;
    auto tab = [&](const Shot& s) -> std::optional<Span> {
      for (const Span& r :
           s.runs_down(edge, session_.y + 40, session_.y + session_.height, look.forest, 3, 40))
        return r;
      return std::nullopt;
    };
    Shot shot = b_.screen().when([&](const Shot& s) { return tab(s).has_value(); }, kLong);
    const auto found = tab(shot);
    ASSERT_TRUE(found) << "no chat tab on B\n" << b_.log();
    b_.click(edge - 4, (found->from + found->to) / 2);
    shot = b_.screen().when([&](const Shot& s) { return !tab(s).has_value(); }, kLong);
    ASSERT_FALSE(tab(shot)) << "the chat tab stays";
    b_.click(session_.x + session_.width - 200, session_.y + session_.height - 40);
    ASSERT_TRUE(b_.x().type(line));
    ASSERT_TRUE(b_.x().key(kReturn));
  }

  Computer a_{"1280x720x24", "ana"};
  Computer b_{"1920x1080x24", "ben"};
  const std::uint16_t port_ = testing::free_port();
  std::optional<zk::testsupport::ChildProcess> compositor_;
  zk::testsupport::XWindow session_;
  zk::testsupport::XWindow bar_;
};

TEST_F(SupportBarEndToEnd, ADirectHelperShowsOnTheCardAndTheBarAndTheBoxConnectsAgain) {
  connect();
  if (HasFatalFailure()) return;
  const Look look;
  const testing::SupportLayout& l = a_.layout();
  a_.rest_pointer();

  // A's window, at its first size: the person connected in view below the share card, whose
  // relay line no longer reads as a failure.
  const auto connected_in_view = [&](const Shot& s) {
    const auto cards = l.cards(s, look.accent_soft);
    const auto share = testing::share_card(l, s);
    return !cards.empty() && cards.back().to < l.bottom() - 4 && share &&
           s.ink_rows(share->box, look.danger, 2).empty();
  };
  Shot shot = a_.screen().when(connected_in_view, kLong);
  shot.keep("support-bar-a-connected");
  ASSERT_TRUE(connected_in_view(shot)) << "the connected card is out of view, or the relay line "
                                          "still reads as a failure";
  // The lit dot beside "Connected".
  const auto share = testing::share_card(l, shot);
  EXPECT_TRUE(shot.bounds(share->box, look.mint, 10));

  // The bar: its buttons readable, every label in the bar's font with its symbol.
  std::vector<Span> buttons = bar_buttons(shot, kUnfolded);
  shot.keep("support-bar-a-bar");
  ASSERT_GE(buttons.size(), kUnfolded) << bar_log();
  const int row_y = bar_.y + 18;
  const auto button_box = [&](const Span& b) {
    return Box{b.from + 3, row_y - 8, b.to - 3, row_y + 8};
  };
  // The toggles, "📋 Share clipboard" and "💬 Chat", not selected: their labels stand out from
  // their fill.
  const auto disconnect = disconnect_button(shot, buttons);
  ASSERT_TRUE(disconnect && *disconnect > 0) << "no Disconnect on A's bar";
  const Span clipboard = buttons[*disconnect - 1];
  Span chat = buttons[buttons.size() - 2];
  for (const Span& toggle : {clipboard, chat})
    EXPECT_GT(readable_ink(shot, button_box(toggle), 3.0), 20) << toggle.from << ".." << toggle.to;

  // Hovering any of them opens no hover text: nothing below the bar changes, no window comes.
  const Box below{bar_.x - 100, bar_.y + bar_.height, bar_.x + bar_.width + 100,
                  bar_.y + bar_.height + 120};
  const auto windows = a_.x().stacking().value().size();
  for (const Span& b : buttons) {
    const Shot before = a_.screen().now();
    (void)a_.x().move_pointer(static_cast<std::int16_t>((b.from + b.to) / 2),
                              static_cast<std::int16_t>(row_y));
    std::this_thread::sleep_for(1500ms);
    const Shot hovered = a_.screen().now();
    EXPECT_LT(changed(before, hovered, below), 20) << "a hover text below " << b.from;
    EXPECT_EQ(a_.x().stacking().value().size(), windows) << "a window came over " << b.from;
  }
  rest_away();

  // The clipboard's toggle stands just left of "Disconnect"; shared, it is drawn selected: in
  // the accent, its label still readable. The bar folded a while after the pointer left it:
  // unfolded again first.
  buttons = bar_buttons(shot, kUnfolded);
  ASSERT_GE(buttons.size(), kUnfolded);
  const Rgb accent = testing::rgb(Tweaks().colors.mint_600);
  const auto lit = [&](const Shot& s) {
    return s.count(Box{clipboard.from, row_y - 8, clipboard.from + 30, row_y + 8}, accent, 6) > 100;
  };
  press(a_, clipboard.from + 20, row_y);
  rest_away();
  ASSERT_TRUE(eventually(
      [&] {
        return a_.log().find("this computer's clipboard is shared with") != std::string::npos;
      },
      kLong))
      << "the clipboard was not shared at " << clipboard.from << ".." << clipboard.to << "\n"
      << a_.log() << bar_log();
  (void)a_.screen().when(lit, 10s);
  buttons = bar_buttons(shot, kUnfolded);
  shot.keep("support-bar-a-clipboard-shared");
  ASSERT_TRUE(lit(shot)) << "the shared clipboard's button is not drawn selected";
  const auto shared = std::ranges::find_if(buttons, [&](const Span& b) {
    return b.from <= clipboard.from + 2 && b.to > clipboard.from;
  });
  ASSERT_NE(shared, buttons.end());
  EXPECT_GT(readable_ink(shot, button_box(*shared), 3.0), 20);

  // "💬 Chat" opens the bar's chat window; B's line shows there while nothing moves on A.
  buttons = bar_buttons(shot, kUnfolded);
  ASSERT_GE(buttons.size(), kUnfolded);
  chat = buttons[buttons.size() - 2];
  press(a_, (chat.from + chat.to) / 2, row_y);
  auto chat_window = a_.x().wait_for_window("zorvik-bar-chat", kLong);
  ASSERT_TRUE(chat_window) << "no \"Zorvik chat\" on A\n" << bar_log();
  rest_away();
  std::this_thread::sleep_for(2s);
  const Box chat_box = box_of(*chat_window);
  const Shot quiet = a_.screen().now();
  ASSERT_NO_FATAL_FAILURE(say_on_b("hello from ben"));
  shot = a_.screen().when([&](const Shot& s) { return changed(quiet, s, chat_box) > 100; }, 20s);
  shot.keep("support-bar-a-chat");
  EXPECT_GT(changed(quiet, shot, chat_box), 100) << "B's line did not show on A without input";

  // B leaves; the address `--connect` put in the box connects again from it.
  ASSERT_TRUE(b_.x().request_close(session_.id));
  ASSERT_TRUE(eventually([&] { return !b_.x().wait_for_window("zorvik-session", 0ms); }, kLong));
  const testing::SupportLayout& lb = b_.layout();
  shot = b_.screen().when([&](const Shot& s) { return lb.cards(s, look.card).size() == 1; });
  const auto cards = lb.cards(shot, look.card);
  ASSERT_EQ(cards.size(), 1U);
  const auto muted = shot.ink_rows(lb.contents(cards[0]), look.muted, 24);
  ASSERT_FALSE(muted.empty());
  shot.keep("support-bar-b-connect-box");
  b_.click(lb.content() + 150, muted[0].to + 22);
  ASSERT_TRUE(b_.x().key(kReturn));
  // It reached A: A's door asks for the password, or refuses the empty one (the same prompt).
  ASSERT_TRUE(eventually(
      [&] {
        const std::string log = b_.log();
        return log.find("session window 2: Connecting -> NeedPassword") != std::string::npos ||
               log.find("session window 2: Connecting -> Closed(\"Wrong password\")") !=
                   std::string::npos;
      },
      kLong))
      << b_.log();
  auto again = b_.x().wait_for_window("zorvik-session", kLong);
  ASSERT_TRUE(again);
  ASSERT_TRUE(b_.x().request_close(again->id));
  ASSERT_TRUE(eventually([&] { return !b_.x().wait_for_window("zorvik-session", 0ms); }, kLong));

  // Text that names no computer opens nothing and says what the box takes.
  b_.click(lb.content() + 150, muted[0].to + 22);
  ASSERT_TRUE(b_.x().key('a', {kControl}));
  ASSERT_TRUE(b_.x().type("not a computer"));
  ASSERT_TRUE(b_.x().key(kReturn));
  const Box toast{lb.wx + lb.ww / 2 - 300, lb.bottom() - 84, lb.wx + lb.ww / 2 + 300,
                  lb.bottom() - 24};
  shot = b_.screen().when([&](const Shot& s) { return s.count(toast, look.forest, 0) > 2000; });
  shot.keep("support-bar-b-toast");
  EXPECT_GT(shot.count(toast, look.forest, 0), 2000);
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(b_.log().find("session window 3"), std::string::npos);

  EXPECT_EQ(b_.close(), 0) << b_.log();
  EXPECT_EQ(a_.close(), 0) << a_.log();
}

// A compositor on A: the bar's drawing overlay can cover the screen.
class SupportBarDrawing : public SupportBarEndToEnd {
 protected:
  bool composited() const override { return true; }
};

TEST_F(SupportBarDrawing, WhileADrawsTheBarStaysAboveTheOverlayAndItsDisconnectWorks) {
  connect();
  if (HasFatalFailure()) return;
  Shot shot;
  ASSERT_GE(bar_buttons(shot, kUnfolded).size(), kUnfolded) << bar_log();
  rest_away();

  // Drawing over the screen: the overlay takes the whole monitor, the bar stays above it.
  xdotool(a_, {"key", "ctrl+alt+d"});
  auto overlay = a_.x().wait_for_window("zorvik-drawing", kLong);
  ASSERT_TRUE(overlay) << bar_log();
  ASSERT_TRUE(eventually(
      [&] {
        const auto order = a_.x().stacking().value();
        const auto at = [&](std::uint32_t id) { return std::ranges::find(order, id); };
        return at(overlay->id) != order.end() && at(bar_.id) > at(overlay->id);
      },
      kLong))
      << "the overlay lies above the bar";
  // The bar is reached through nothing: folded since, its tab unfolds it.
  const std::vector<Span> drawing = bar_buttons(shot, kUnfolded);
  shot.keep("support-bar-a-drawing");
  ASSERT_GE(drawing.size(), kUnfolded) << "the bar cannot be reached while drawing\n" << bar_log();
  const auto disconnect = disconnect_button(shot, drawing);
  ASSERT_TRUE(disconnect) << "no Disconnect on A's bar";
  const int row_y = bar_.y + 18;
  press(a_, (drawing[*disconnect].from + drawing[*disconnect].to) / 2, row_y);
  EXPECT_TRUE(eventually(
      [&] { return b_.log().find("session window 1: Connected -> Closed(") != std::string::npos; },
      kLong))
      << b_.log() << bar_log();

  (void)b_.x().request_close(session_.id);
  EXPECT_EQ(b_.close(), 0) << b_.log();
  EXPECT_EQ(a_.close(), 0) << a_.log();
}

}  // namespace
}  // namespace zorvik::gui::support
