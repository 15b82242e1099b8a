// Chat between two computers with what people type and what a careless peer sends: the name the
// person at A types on the share screen is the name B's transcript gives them; emoji, Greek and
// Japanese typed through XTest in B's panel and in A's bar chat reach both transcripts as typed;
// ten pictures of a few kilobytes that each name 6300 x 6300 pixels, sent one after another with
// 📎, all arrive and show while neither the viewer's nor the bar's peak memory climbs.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "chat_two_sides.hpp"
#include "zk/testsupport/flat_png.hpp"
#include "zk/testsupport/run_tool.hpp"
#include "zorvik/gui/shell/toolkit_text.hpp"

namespace zorvik::gui::chat {
namespace {

using namespace two_sides;

constexpr const char* kTyped = "🎉 ok ✓ Ωμέγα 東京";
// The colour of the huge pictures.
constexpr std::uint8_t kFlat[3] = {200, 30, 100};

void xdotool(Computer& c, std::vector<std::string> args) {
  args.insert(args.begin(), {"env", "DISPLAY=" + c.display(), "xdotool"});
  (void)zk::testsupport::run_tool(args, 30s);
}

// The rightmost column inside `area` with ink on it: the end of the text typed, or the cursor
// after it.
int rightmost_ink(const Shot& s, const Box& area, const Rgb& fill) {
  for (int x = area.x1 - 1; x >= area.x0; --x)
    for (int y = area.y0; y < area.y1; ++y)
      if (!testing::near(s.at(x, y), fill, 40)) return x;
  return area.x0 - 1;
}

// Types `text` into the focused message box `row` a character at a time, each once the one
// before shows. xdotool types a character no key has by putting it on a spare key and taking it
// off again at once; a press the window reads after the key has changed again brings nothing,
// and only then is the character typed again.
void type_every_character(Computer& c, const InputRow& row, const std::string& text) {
  const Shot first = c.screen().now();
  // The box's right end, along a row near its bottom, below the line typed on: clear of the
  // rounded corners and of the text.
  const int y = row.box.to - 6;
  const Rgb fill = first.at(row.x + 6, y);
  const auto right = off_fill_across(first, y, row.x + 6, row.x + 600, fill, 1);
  ASSERT_FALSE(right.empty()) << "no right end to the box";
  const Box area{row.x + 2, row.box.from + 3, right.front().from - 2, row.box.to - 3};
  ASSERT_GT(area.x1, area.x0 + 60) << "the box is " << area.x1 - area.x0 << " wide";
  // The box's fill changes as it is hovered and focused: each picture's own is taken from the
  // corner that a short text never reaches.
  const auto ink = [&](const Shot& s) {
    return rightmost_ink(s, area, s.at(area.x1 - 2, area.y1 - 2));
  };
  // The box has the focus once its hint has gone: nothing but the caret near its left end.
  const auto bare = [&](const Shot& s) { return ink(s) <= area.x0 + 30; };
  const Shot focused = c.screen().when(bare, 10s);
  if (!bare(focused)) focused.keep("chat-text-end-to-end-no-focus");
  ASSERT_TRUE(bare(focused)) << "the box did not take the focus";
  // The caret blinks: where it stands counts as ink, shown at this moment or not. It is looked
  // at until it has been seen both ways (a caret that never blinks is taken as it stands).
  int edge = area.x0 - 1, least = std::numeric_limits<int>::max();
  (void)c.screen().when(
      [&](const Shot& s) {
        const int now = ink(s);
        edge = std::max(edge, now);
        least = std::min(least, now);
        return least < edge;
      },
      10s);
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = shell::next_code_point(std::string_view(text).substr(i)).second;
    bool shown = false;
    for (int attempt = 0; attempt < 3 && !shown; ++attempt) {
      xdotool(c, {"type", text.substr(i, length)});
      const Shot after = c.screen().when([&](const Shot& s) { return ink(s) > edge; }, 3s);
      const int now = ink(after);
      shown = now > edge;
      if (shown) edge = now;
      if (!shown && attempt == 2) after.keep("chat-text-end-to-end-not-shown");
    }
    EXPECT_TRUE(shown) << "\"" << text.substr(i, length) << "\" did not show in the box, its ink "
                       << "up to " << edge << " in " << area.x0 << ".." << area.x1;
    i += length;
  }
}

// The share card's name field: between the password's row and the relay's line, a column near
// the card's right edge, where no label reaches, crosses the field's top and bottom borders.
std::optional<Box> name_field(const Computer& c, const Shot& s) {
  const auto card = testing::share_card(c.layout(), s);
  if (!card || card->strong.size() < 3) return std::nullopt;
  const auto borders = off_fill_down(s, card->box.x1 - 30, card->strong[1].to + 2,
                                     card->strong[2].from - 2, Look().card, 1);
  if (borders.size() < 2 || borders.back().to - borders.front().from < 16) return std::nullopt;
  return Box{card->box.x0, borders.front().from, card->box.x1, borders.back().to};
}

// A process of the program: the one whose home is `home` and whose arguments hold `argument`.
std::optional<int> program_pid(const fs::path& home, const std::string& argument) {
  std::optional<int> found;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
    const std::string cmdline = slurp(entry.path() / "cmdline");
    const std::string environ = slurp(entry.path() / "environ");
    if (cmdline.find(std::string("zorvik") + '\0') == std::string::npos &&
        cmdline.find(std::string("/zorvik")) == std::string::npos)
      continue;
    if (cmdline.find(argument) == std::string::npos) continue;
    if (environ.find("HOME=" + home.string() + '\0') == std::string::npos) continue;
    // `env` runs the program in its own place.
    if (cmdline.starts_with(std::string("env") + '\0')) continue;
    found = std::stoi(name);
  }
  return found;
}

// The process's peak resident memory in KiB since it started or was last reset.
std::optional<long> peak_kib(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
  return std::nullopt;
}
void reset_peak(int pid) {
  std::ofstream("/proc/" + std::to_string(pid) + "/clear_refs") << "5";
}

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++n;
  return n;
}

class ChatTextEndToEnd : public ChatTwoSides {
 protected:
  void SetUp() override {
    shots_ = "chat-text-end-to-end";
    ChatTwoSides::SetUp();
  }

  // Opens A's bar chat with the chat button; the window's box.
  std::optional<Box> open_bar_chat() {
    auto bar = a_.x().wait_for_window("zorvik-session-bar", kLong);
    if (!bar) return std::nullopt;
    const auto buttons = settled_bar_buttons(bar);
    if (buttons.size() < 4) return std::nullopt;
    const Span chat_button = buttons[buttons.size() - 2];
    press(a_, (chat_button.from + chat_button.to) / 2, bar->y + 18);
    auto chat = a_.x().wait_for_window("zorvik-bar-chat", kLong);
    if (!chat) return std::nullopt;
    return box_of(*chat);
  }
};

TEST_F(ChatTextEndToEnd, WhatIsTypedInAnyScriptReachesBothTranscriptsUnderTheTypedName) {
  share_on_a();
  if (HasFatalFailure()) return;
  // A types their name on the share screen; it is saved as the field is left.
  Shot shot = a_.screen().now();
  const auto field = name_field(a_, shot);
  if (!field) shot.keep("chat-text-end-to-end-no-name-field");
  ASSERT_TRUE(field) << "no name field on A";
  press(a_, field->x0 + 40, (field->y0 + field->y1) / 2);
  std::this_thread::sleep_for(300ms);
  ASSERT_TRUE(a_.x().type("Anna"));
  std::this_thread::sleep_for(300ms);
  ASSERT_TRUE(a_.x().key(kReturn));
  const fs::path config = a_.home() / "config" / "zorvik-support" / "config.json";
  ASSERT_TRUE(
      eventually([&] { return slurp(config).find("\"Anna\"") != std::string::npos; }, kLong))
      << slurp(config);
  connect_b();
  if (HasFatalFailure()) return;

  // B types in the panel.
  open_panel_on_b();
  if (HasFatalFailure()) return;
  b_.click(panel_.x1 - 200, panel_.y1 - 40);
  std::this_thread::sleep_for(300ms);
  shot = b_.screen().now();
  const auto b_input = input_row(shot, panel_);
  if (!b_input) shot.keep("chat-text-end-to-end-no-panel-box");
  ASSERT_TRUE(b_input) << "no message box on B";
  type_every_character(b_, *b_input, kTyped);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(b_.x().key(kReturn));
  const std::string anyone = "[^*\n]+";
  ASSERT_TRUE(eventually(
      [&] {
        return holds_entry(transcript_under(b_.home()), "You", quoted(kTyped)) &&
               holds_entry(transcript_under(a_.home()), "ben" + anyone, quoted(kTyped));
      },
      kLong))
      << transcript_under(b_.home()) << "\n---\n"
      << transcript_under(a_.home());

  // A answers in the bar's chat.
  const auto window = open_bar_chat();
  ASSERT_TRUE(window) << "no \"Zorvik chat\" on A\n" << a_.log();
  shot = a_.screen().when([&](const Shot& s) { return input_row(s, *window).has_value(); }, kLong);
  const auto a_input = input_row(shot, *window);
  if (!a_input) shot.keep("chat-text-end-to-end-no-box");
  ASSERT_TRUE(a_input) << "no message box on A";
  press(a_, a_input->x + 60, (a_input->box.from + a_input->box.to) / 2);
  std::this_thread::sleep_for(300ms);
  type_every_character(a_, *a_input, kTyped);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(a_.x().key(kReturn));
  ASSERT_TRUE(eventually(
      [&] {
        return holds_entry(transcript_under(a_.home()), "You", quoted(kTyped)) &&
               holds_entry(transcript_under(b_.home()), "Anna", quoted(kTyped));
      },
      kLong))
      << transcript_under(a_.home()) << "\n---\n"
      << transcript_under(b_.home());
  // B's transcript says whom the chat was with by the name A typed.
  const std::string at_b = transcript_under(b_.home());
  EXPECT_TRUE(at_b.starts_with("# Chat with Anna on ")) << at_b;

  ASSERT_TRUE(b_.x().request_close(session_.id));
  EXPECT_TRUE(eventually([&] { return !b_.x().wait_for_window("zorvik-session", 0ms); }, kLong));
  EXPECT_EQ(b_.close(), 0) << b_.log();
  EXPECT_EQ(a_.close(), 0) << a_.log();
}

TEST_F(ChatTextEndToEnd, TenHugePicturesSentOneAfterAnotherAllShowAndMemoryStaysBounded) {
  const auto png = zk::testsupport::flat_png(6300, 6300, kFlat[0], kFlat[1], kFlat[2]);
  std::ofstream(b_.home() / "huge.png", std::ios::binary)
      .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  write_script(b_.home() / "bin" / "zenity",
               "printf '%s\\n' \"" + (b_.home() / "huge.png").string() + "\"\n");
  // Freed blocks held back by the sanitizer would count as resident: a small hold.
  const char* asan = std::getenv("ASAN_OPTIONS");
  for (Computer* c : {&a_, &b_})
    c->add_environment(std::string("ASAN_OPTIONS=") + (asan ? asan : "") +
                       ":quarantine_size_mb=16");
  connect();
  if (HasFatalFailure()) return;
  open_panel_on_b();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(a_.x().wait_for_window("zorvik-session-bar", kLong));
  Shot shot = b_.screen().now();
  const auto b_input = input_row(shot, panel_);
  if (!b_input) shot.keep("chat-text-end-to-end-no-clip");
  ASSERT_TRUE(b_input) << "no 📎 on B";
  const auto send = [&](std::size_t n) {
    press(b_, b_input->first_button.first, b_input->first_button.second);
    return eventually([&] { return count_of(transcript_under(b_.home()), "](images/") >= n; },
                      kLong);
  };
  const Rgb flat{kFlat[0], kFlat[1], kFlat[2]};
  const Box panel_list{panel_.x0, panel_.y0 + 30, panel_.x1, b_input->first_button.second - 16};
  const auto shows = [&](Computer& c, const Box& area) {
    const Shot seen =
        c.screen().when([&](const Shot& s) { return s.count(area, flat, 8) > 4000; }, kLong);
    return seen.count(area, flat, 8) > 4000;
  };

  // The first, with both windows open to show it: what drawing a picture costs at all is had
  // before the peaks are taken.
  ASSERT_TRUE(send(1)) << b_.log();
  EXPECT_TRUE(shows(b_, panel_list)) << "B's first picture does not show";
  const auto window = open_bar_chat();
  ASSERT_TRUE(window) << "no \"Zorvik chat\" on A\n" << a_.log();
  EXPECT_TRUE(shows(a_, *window)) << "A's first picture does not show";
  const auto viewer = program_pid(b_.home(), "--connect");
  const auto bar = program_pid(a_.home(), "--session-bar");
  ASSERT_TRUE(viewer && bar);
  reset_peak(*viewer);
  reset_peak(*bar);
  const long viewer_before = peak_kib(*viewer).value_or(0);
  const long bar_before = peak_kib(*bar).value_or(0);

  // 📎 nine times more, each as soon as the one before is on its way.
  for (std::size_t i = 2; i <= 10; ++i)
    ASSERT_TRUE(send(i)) << "picture " << i << " was not sent\n" << b_.log();
  ASSERT_TRUE(
      eventually([&] { return count_of(transcript_under(a_.home()), "](images/") == 10; }, kLong))
      << transcript_under(a_.home());
  // Each shows: the last in B's panel and in A's bar chat, which follows its end.
  EXPECT_TRUE(shows(b_, panel_list)) << "B's last picture does not show";
  EXPECT_TRUE(shows(a_, *window)) << "A's last picture does not show";
  EXPECT_EQ(count_of(a_.log(), "is not shown"), 0U) << a_.log();
  EXPECT_EQ(count_of(b_.log(), "is not shown"), 0U) << b_.log();

  // One such picture unpacked whole is 159 MB. The viewer also shrinks each it sends, one at a
  // time, from a picture no wider than 2 x 2560.
  const long viewer_rise = (peak_kib(*viewer).value_or(0) - viewer_before) / 1024;
  const long bar_rise = (peak_kib(*bar).value_or(0) - bar_before) / 1024;
  std::printf("[ figure ] peak resident memory rose by %ld MiB in the viewer, %ld MiB in the bar\n",
              viewer_rise, bar_rise);
  EXPECT_LT(viewer_rise, 256) << "the viewer's peak resident memory rose by " << viewer_rise
                              << " MiB";
  EXPECT_LT(bar_rise, 128) << "the bar's peak resident memory rose by " << bar_rise << " MiB";

  ASSERT_TRUE(b_.x().request_close(session_.id));
  EXPECT_TRUE(eventually([&] { return !b_.x().wait_for_window("zorvik-session", 0ms); }, kLong));
  EXPECT_EQ(b_.close(), 0) << b_.log();
  EXPECT_EQ(a_.close(), 0) << a_.log();
}

}  // namespace
}  // namespace zorvik::gui::chat
