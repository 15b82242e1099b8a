// Chat between two computers: `zorvik` on Xvfb A shares its screen with its real session bar, and
// `zorvik --connect` on Xvfb B reaches it through the loopback test relay, each with its own home
// folder, driven only by XTest input. B writes markdown and sends a picture chosen in a scripted
// file dialog; A reads both in the bar's "Zorvik chat" window, opens the picture with a scripted
// opener, answers and sends a screenshot; what each person sees is read back with the program's
// own X11 capture, and each side's transcript is read from its chat history folder.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "two_computers.hpp"
#include "zk/media/png_encode.hpp"
#include "zk/testsupport/eventually.hpp"
#include "zk/testsupport/xclip.hpp"

namespace zorvik::gui::chat {
namespace {

using zk::testsupport::eventually;

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::Box;
using testing::Computer;
using testing::Look;
using testing::Relay;
using testing::Rgb;
using testing::Shot;
using testing::slurp;
using testing::Span;

constexpr std::uint32_t kReturn = 0xff0d;
// A's desktop.
constexpr std::array<std::uint32_t, 4> kDesktop{0xD03020, 0x20B040, 0x2050D0, 0xE0C020};
// The picture B sends, top left, top right, bottom left, bottom right.
constexpr std::array<std::uint32_t, 4> kPicture{0xC81E64, 0x1EA0C8, 0x64C81E, 0x7846B4};
constexpr int kPictureWidth = 160, kPictureHeight = 120;
constexpr const char* kMarkdown = "**Hi** _there_ [docs](https://example.org/a)";
constexpr const char* kAnswer = "`code` ok";
constexpr auto kLong = 90s;

Box box_of(const zk::testsupport::XWindow& w) {
  return Box{w.x, w.y, w.x + w.width, w.y + w.height};
}

std::vector<std::uint8_t> four_colour_png() {
  std::vector<std::uint8_t> rgba(std::size_t{kPictureWidth} * kPictureHeight * 4);
  for (int y = 0; y < kPictureHeight; ++y) {
    for (int x = 0; x < kPictureWidth; ++x) {
      const std::uint32_t c =
          kPicture[(y < kPictureHeight / 2 ? 0 : 2) + (x < kPictureWidth / 2 ? 0 : 1)];
      std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * kPictureWidth + x) * 4];
      p[0] = static_cast<std::uint8_t>(c >> 16);
      p[1] = static_cast<std::uint8_t>(c >> 8);
      p[2] = static_cast<std::uint8_t>(c);
      p[3] = 255;
    }
  }
  auto png = zk::media::encode_png(kPictureWidth, kPictureHeight, rgba);
  return png ? *png : std::vector<std::uint8_t>{};
}

void write_script(const fs::path& path, const std::string& body) {
  std::ofstream(path) << "#!/bin/sh\n" << body;
  ::chmod(path.c_str(), 0755);
}

// The one transcript under `home`, wherever its chat history folder is.
fs::path transcript_path(const fs::path& home) {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(home, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (it->path().filename() == "conversation.md") return it->path();
  }
  return {};
}
std::string transcript_under(const fs::path& home) {
  const fs::path path = transcript_path(home);
  return path.empty() ? std::string() : slurp(path);
}

// `text` as a regular expression that matches only itself.
std::string quoted(const std::string& text) {
  static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
  return std::regex_replace(text, special, R"(\$&)");
}

// An entry of a transcript: "**author** (hh:mm:ss):", an empty line, the text, an empty line;
// author and text as regular expressions.
bool holds_entry(const std::string& transcript, const std::string& author,
                 const std::string& text) {
  const std::regex entry("(^|\n)\\*\\*" + author + "\\*\\* \\([0-9]{2}:[0-9]{2}:[0-9]{2}\\):\n\n" +
                         text + "\n\n");
  return std::regex_search(transcript, entry);
}

// Runs of a column or row that are not the panel's fill: the widgets standing on it.
std::vector<Span> off_fill_down(const Shot& s, int x, int y0, int y1, const Rgb& fill, int least) {
  std::vector<Span> out;
  int from = -1;
  for (int y = y0; y <= y1; ++y) {
    const bool off = y < y1 && !testing::near(s.at(x, y), fill, 6);
    if (off && from < 0) from = y;
    if (!off && from >= 0) {
      if (y - from >= least) out.push_back({from, y});
      from = -1;
    }
  }
  return out;
}
std::vector<Span> off_fill_across(const Shot& s, int y, int x0, int x1, const Rgb& fill,
                                  int least) {
  std::vector<Span> out;
  int from = -1;
  for (int x = x0; x <= x1; ++x) {
    const bool off = x < x1 && !testing::near(s.at(x, y), fill, 6);
    if (off && from < 0) from = x;
    if (!off && from >= 0) {
      if (x - from >= least) out.push_back({from, x});
      from = -1;
    }
  }
  return out;
}

// Where each colour of the picture shows inside `area`, within 2 of it; none unless all four
// do, in their places.
std::optional<std::array<Box, 4>> picture_quadrants(const Shot& s, const Box& area,
                                                    const std::array<std::uint32_t, 4>& colours,
                                                    int tolerance, int least) {
  std::array<Box, 4> found;
  for (std::size_t i = 0; i < 4; ++i) {
    const Rgb want = testing::rgb(colours[i]);
    if (s.count(area, want, tolerance) < least) return std::nullopt;
    auto b = s.bounds(area, want, tolerance);
    if (!b) return std::nullopt;
    found[i] = *b;
  }
  // Left of, right of, above and below each other as in the picture.
  if (!(found[0].x1 <= found[1].x0 + 2 && found[2].x1 <= found[3].x0 + 2)) return std::nullopt;
  if (!(found[0].y1 <= found[2].y0 + 2 && found[1].y1 <= found[3].y0 + 2)) return std::nullopt;
  return found;
}

// A click on a button as a person makes it: the pointer comes to rest on it and the button shows
// it is under the pointer before the press.
void press(Computer& c, int x, int y) {
  const Box around{x - 3, y - 3, x + 4, y + 4};
  const Shot before = c.screen().now();
  (void)c.x().move_pointer(static_cast<std::int16_t>(x), static_cast<std::int16_t>(y));
  (void)c.screen().when(
      [&](const Shot& s) {
        for (int j = around.y0; j < around.y1; ++j)
          for (int i = around.x0; i < around.x1; ++i)
            if (!testing::near(s.at(i, j), before.at(i, j), 3)) return true;
        return false;
      },
      10s);
  c.click(x, y);
}

// A chat's message box at the left of `panel` and the first button of the row above it, found
// down a column inside the box's left padding, where no typed text reaches.
struct InputRow {
  Span box;
  std::pair<int, int> first_button;
  int x = 0;
};
std::optional<InputRow> input_row(const Shot& s, const Box& panel) {
  const int x = panel.x0 + 10;
  const Rgb fill = s.at(panel.x0 + 3, (panel.y0 + panel.y1) / 2);
  const auto runs = off_fill_down(s, x, panel.y0 + 40, panel.y1, fill, 10);
  // The box is the lowest tall run, the button the one just above it.
  for (std::size_t i = runs.size(); i-- > 1;) {
    if (runs[i].length() < 30) continue;
    const Span button = runs[i - 1];
    if (button.length() > 40 || runs[i].from - button.to > 12) return std::nullopt;
    return InputRow{runs[i], {x + 4, (button.from + button.to) / 2}, x};
  }
  return std::nullopt;
}

// The buttons along the row of `row`'s first button, left to right.
std::vector<Span> row_buttons(const Shot& s, const Box& panel, const InputRow& row) {
  const Rgb fill = s.at(panel.x0 + 3, (panel.y0 + panel.y1) / 2);
  return off_fill_across(s, row.first_button.second, panel.x0 + 4, panel.x1, fill, 10);
}

// A line of text ending in a link, inside `area`: the link's bluish pixels, and the text's ink
// per column in its first word and in the words after it up to the link.
struct TextLine {
  int link_pixels = 0;
  double bold = 0, rest = 0;
};
std::optional<TextLine> bold_and_rest(const Shot& s, const Box& area) {
  const auto bluish = [](const Rgb& p) { return p.b > p.r + 60 && p.b > p.g + 20; };
  std::optional<Box> link;
  TextLine out;
  for (int y = area.y0; y < area.y1; ++y) {
    for (int x = area.x0; x < area.x1; ++x) {
      if (!bluish(s.at(x, y))) continue;
      ++out.link_pixels;
      if (!link) link = Box{x, y, x + 1, y + 1};
      link->x0 = std::min(link->x0, x), link->x1 = std::max(link->x1, x + 1);
      link->y0 = std::min(link->y0, y), link->y1 = std::max(link->y1, y + 1);
    }
  }
  if (!link) return std::nullopt;
  const Rgb bg = s.at(area.x0 + 3, link->y0);
  const auto ink = [&](const Rgb& p) {
    return std::abs(p.r - bg.r) + std::abs(p.g - bg.g) + std::abs(p.b - bg.b) > 250 && !bluish(p);
  };
  std::vector<int> columns;
  int first = -1;
  for (int x = area.x0; x < link->x0; ++x) {
    int n = 0;
    for (int y = link->y0 - 3; y < link->y1 + 3; ++y)
      n += ink(s.at(x, y));
    if (n > 0 && first < 0) first = x;
    if (first >= 0) columns.push_back(n);
  }
  // The first word ends at the first gap of three empty columns.
  std::size_t end = 0;
  for (int empty = 0; end < columns.size() && empty < 3; ++end)
    empty = columns[end] == 0 ? empty + 1 : 0;
  // The words after it end where their last ink is, before the space to the link.
  while (!columns.empty() && columns.back() == 0)
    columns.pop_back();
  if (end < 4 || end + 4 > columns.size()) return std::nullopt;
  const auto per_column = [&](std::size_t from, std::size_t to) {
    double sum = 0;
    for (std::size_t i = from; i < to; ++i)
      sum += columns[i];
    return sum / static_cast<double>(to - from);
  };
  out.bold = per_column(0, end - 3);
  out.rest = per_column(end, columns.size());
  return out;
}

class ChatEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!zk::testsupport::Xclip::runs()) GTEST_SKIP() << "xclip cannot run here";
    for (const auto* c : {&a_, &b_})
      if (!c->error().empty()) GTEST_SKIP() << "Xvfb cannot start here: " << c->error();
    ASSERT_NE(relay_.port(), 0);
    ASSERT_TRUE(a_.x().fill_quadrants(1280, 720, kDesktop));
    const char* path = std::getenv("PATH");
    for (Computer* c : {&a_, &b_}) {
      fs::create_directories(c->home() / "bin");
      fs::create_directories(c->home() / "run");
      ::chmod((c->home() / "run").c_str(), 0700);
      c->add_environment("PATH=" + (c->home() / "bin").string() + ":" + (path ? path : ""));
      c->add_environment("XDG_RUNTIME_DIR=" + (c->home() / "run").string());
      c->add_environment("LIBGL_ALWAYS_SOFTWARE=1");
    }
    // A's bar shows in A's own screen capture, which is how this test sees it.
    a_.allow_session_bar();
    a_.add_environment("ZORVIK_OVERLAY_IN_CAPTURE=1");
    write_script(a_.home() / "bin" / "xdg-open", "printf '%s\\n' \"$1\" >> \"$HOME/opened.txt\"\n");
    picture_ = four_colour_png();
    ASSERT_FALSE(picture_.empty());
    std::ofstream(b_.home() / "four.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(picture_.data()),
               static_cast<std::streamsize>(picture_.size()));
    write_script(b_.home() / "bin" / "zenity",
                 "printf '%s\\n' \"$*\" >> \"$HOME/zenity.txt\"\nprintf '%s\\n' \"" +
                     (b_.home() / "four.png").string() + "\"\n");
  }
  void TearDown() override {
    if (HasFailure()) {
      a_.screen().now().keep("chat-end-to-end-a");
      b_.screen().now().keep("chat-end-to-end-b");
    }
  }

  // A shares; B connects with the ID and types the password A shows.
  void connect() {
    ASSERT_TRUE(a_.start(relay_.url(), {"--share"})) << a_.log();
    const testing::SupportLayout& l = a_.layout();
    Shot shot = a_.screen().when([&](const Shot& s) { return testing::shows_id(l, s); }, kLong);
    ASSERT_TRUE(testing::shows_id(l, shot)) << a_.log();
    const auto [id, password] = testing::copy_id_and_password(a_, shot);
    ASSERT_EQ(id.size(), 12U) << id;
    ASSERT_FALSE(password.empty());

    ASSERT_TRUE(b_.start(relay_.url(), {"--connect", id})) << b_.log();
    auto session = b_.x().wait_for_window("zorvik-session", kLong);
    ASSERT_TRUE(session) << b_.log();
    session_ = *session;
    ASSERT_TRUE(eventually(
        [&] {
          return b_.log().find("session window 1: Connecting -> NeedPassword") != std::string::npos;
        },
        kLong))
        << b_.log();
    ASSERT_TRUE(b_.x().move_pointer(static_cast<std::int16_t>(session_.x + session_.width / 2),
                                    static_cast<std::int16_t>(session_.y + session_.height / 2)));
    ASSERT_TRUE(b_.x().type(password));
    ASSERT_TRUE(b_.x().key(kReturn));
    ASSERT_TRUE(eventually(
        [&] {
          return b_.log().find("session window 1: Connecting -> Connected") != std::string::npos;
        },
        kLong))
        << b_.log();
  }

  // B's chat panel, opened by the tab at the session window's right edge.
  void open_panel_on_b() {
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
    if (!found) shot.keep("chat-end-to-end-no-tab");
    ASSERT_TRUE(found) << "no chat tab on B\n" << b_.log();
    b_.click(edge - 4, (found->from + found->to) / 2);
    shot = b_.screen().when([&](const Shot& s) { return !tab(s).has_value(); }, kLong);
    ASSERT_FALSE(tab(shot)) << "the chat tab stays";
    panel_ = Box{session_.x + session_.width - 300, session_.y, session_.x + session_.width,
                 session_.y + session_.height};
  }

  Relay relay_;
  Computer a_{"1280x720x24", "ana"};
  Computer b_{"1920x1080x24", "ben"};
  std::vector<std::uint8_t> picture_;
  zk::testsupport::XWindow session_;
  Box panel_;
};

TEST_F(ChatEndToEnd, MarkdownAndPicturesGoBothWaysBetweenTheSessionWindowAndTheBarsChat) {
  connect();
  if (HasFatalFailure()) return;
  auto bar = a_.x().wait_for_window("zorvik-session-bar", kLong);
  ASSERT_TRUE(bar) << a_.log();

  // B writes in the panel: the box is at its bottom.
  open_panel_on_b();
  if (HasFatalFailure()) return;
  b_.click(panel_.x1 - 200, panel_.y1 - 40);
  ASSERT_TRUE(b_.x().type(kMarkdown));
  ASSERT_TRUE(b_.x().key(kReturn));
  ASSERT_TRUE(eventually(
      [&] { return transcript_under(b_.home()).find(kMarkdown) != std::string::npos; }, kLong))
      << transcript_under(b_.home());

  // 📎 is the first button of the row above the box.
  Shot shot = b_.screen().now();
  const auto b_input = input_row(shot, panel_);
  if (!b_input) shot.keep("chat-end-to-end-no-clip");
  ASSERT_TRUE(b_input) << "no 📎 on B";
  press(b_, b_input->first_button.first, b_input->first_button.second);
  ASSERT_TRUE(eventually(
      [&] {
        return b_.log().find("session window 1: sending a picture in chat (") != std::string::npos;
      },
      kLong))
      << b_.log();
  EXPECT_NE(slurp(b_.home() / "zenity.txt").find("--file-selection"), std::string::npos);

  // A's bar: unfolded if it folded, then "💬 Chat (2)", the last but one button on its row.
  const Look look;
  const auto bar_buttons = [&](const Shot& s) {
    auto w = a_.x().wait_for_window("zorvik-session-bar", 1s);
    std::vector<Span> found;
    if (!w) return found;
    const int y = w->y + 18;
    const auto forest = s.runs_across(y, w->x, w->x + w->width, look.forest, 3, 1);
    if (forest.empty()) return found;
    return off_fill_across(s, y, forest.front().from, forest.back().to, look.forest, 14);
  };
  // A's host holds both of B's lines first, so the bar's next status counts them.
  ASSERT_TRUE(eventually(
      [&] { return transcript_under(a_.home()).find("images/001") != std::string::npos; }, kLong))
      << transcript_under(a_.home());
  // Until it has stopped growing and its label has taken the count: the same buttons in two
  // pictures more than two of the bar's status polls apart. Folded (it folds by itself a while
  // after it starts, unless the pointer is on it), the tab at the window's left unfolds it; the
  // bar is narrower folded, so its place is read again.
  std::vector<Span> before;
  std::optional<std::chrono::steady_clock::time_point> unfolded_at;
  shot = a_.screen().when(
      [&](const Shot& s) {
        const auto now = bar_buttons(s);
        if (now.size() < 4 &&
            (!unfolded_at || std::chrono::steady_clock::now() - *unfolded_at > 3s)) {
          if (auto w = a_.x().wait_for_window("zorvik-session-bar", 1s)) bar = std::move(w);
          a_.click(bar->x + 60, bar->y + 12);
          unfolded_at = std::chrono::steady_clock::now();
        }
        const bool same =
            now.size() >= 4 && now.size() == before.size() &&
            std::equal(now.begin(), now.end(), before.begin(), [](const Span& x, const Span& y) {
              return x.from == y.from && x.to == y.to;
            });
        before = now;
        if (!same) std::this_thread::sleep_for(700ms);
        return same;
      },
      kLong);
  const auto buttons = bar_buttons(shot);
  if (buttons.size() < 4) shot.keep("chat-end-to-end-no-bar");
  ASSERT_GE(buttons.size(), 4U) << a_.log();
  const Span chat_button = buttons[buttons.size() - 2];
  press(a_, (chat_button.from + chat_button.to) / 2, bar->y + 18);
  auto chat = a_.x().wait_for_window("zorvik-bar-chat", kLong);
  ASSERT_TRUE(chat) << "no \"Zorvik chat\" on A\n" << a_.log();
  // With the chat open nothing is unread: the label loses its count, and the button its width.
  shot = a_.screen().when(
      [&](const Shot& s) {
        const auto now = bar_buttons(s);
        return now.size() >= 4 && now[now.size() - 2].length() + 10 < chat_button.length();
      },
      kLong);
  const auto read = bar_buttons(shot);
  ASSERT_GE(read.size(), 4U);
  EXPECT_LT(read[read.size() - 2].length() + 10, chat_button.length())
      << "the chat button did not show the count of unread lines";
  const Box window = box_of(*chat);

  // B's picture, each quadrant in its colour within 2; B's line with its bold run.
  std::optional<std::array<Box, 4>> quadrants;
  shot = a_.screen().when(
      [&](const Shot& s) {
        quadrants = picture_quadrants(s, window, kPicture, 2, 400);
        return quadrants.has_value();
      },
      kLong);
  shot.keep("chat-end-to-end-chat-window");
  ASSERT_TRUE(quadrants) << "B's picture is not shown on A";
  const Box above{window.x0, window.y0, window.x1, quadrants->at(0).y0};
  const auto line = bold_and_rest(shot, above);
  ASSERT_TRUE(line) << "B's line is not shown on A";
  EXPECT_GT(line->link_pixels, 20);
  // "Hi" in bold: its strokes are more than twice as heavy as those of "there", in italic.
  EXPECT_GT(line->bold, 2.0 * line->rest) << line->bold << " against " << line->rest;

  // "Open" on it hands the opener the picture written into A's private folder.
  const Box& top_left = quadrants->at(0);
  press(a_, (top_left.x0 + top_left.x1) / 2, (top_left.y0 + top_left.y1) / 2);
  ASSERT_TRUE(eventually([&] { return fs::exists(a_.home() / "opened.txt"); }, kLong));
  std::string opened = slurp(a_.home() / "opened.txt");
  if (!opened.empty() && opened.back() == '\n') opened.pop_back();
  const fs::path private_folder = a_.home() / "run" / "zorvik-chat";
  EXPECT_EQ(fs::path(opened).parent_path(), private_folder) << opened;
  EXPECT_TRUE(
      std::regex_match(fs::path(opened).filename().string(), std::regex("picture-[0-9]+\\.png")))
      << opened;
  EXPECT_EQ(slurp(opened), std::string(picture_.begin(), picture_.end()));

  // A answers in the box and sends a screenshot with 📷.
  shot = a_.screen().now();
  const auto a_input = input_row(shot, window);
  if (!a_input) shot.keep("chat-end-to-end-no-box");
  ASSERT_TRUE(a_input) << "no message box on A";
  press(a_, a_input->x + 60, (a_input->box.from + a_input->box.to) / 2);
  ASSERT_TRUE(a_.x().type(kAnswer));
  ASSERT_TRUE(a_.x().key(kReturn));
  ASSERT_TRUE(eventually(
      [&] { return transcript_under(a_.home()).find(kAnswer) != std::string::npos; }, kLong))
      << transcript_under(a_.home());
  shot = a_.screen().now();
  const auto a_buttons = row_buttons(shot, window, *a_input);
  ASSERT_GE(a_buttons.size(), 2U);
  press(a_, (a_buttons[1].from + a_buttons[1].to) / 2, a_input->first_button.second);

  // B shows both: the screenshot of A's desktop in the panel, the code span's background.
  ASSERT_TRUE(eventually(
      [&] { return transcript_under(b_.home()).find(kAnswer) != std::string::npos; }, kLong))
      << transcript_under(b_.home());
  const Box transcript{panel_.x0, panel_.y0 + 30, panel_.x1, b_input->first_button.second - 16};
  // A's support window covers the desktop's top left quadrant; the other three show.
  const auto desktop_shown = [&](const Shot& s) {
    for (std::size_t i = 1; i < 4; ++i)
      if (s.count(transcript, testing::rgb(kDesktop[i]), 24) < 100) return false;
    return true;
  };
  shot = b_.screen().when(desktop_shown, kLong);
  EXPECT_TRUE(desktop_shown(shot)) << "no screenshot on B";
  EXPECT_GT(shot.count(transcript, Rgb{64, 64, 64}, 1), 30) << "no code span on B";

  // Both transcripts hold the lines, A's with B's name, B's with A's.
  ASSERT_TRUE(eventually(
      [&] {
        return transcript_under(b_.home()).find("images/002") != std::string::npos &&
               transcript_under(a_.home()).find("images/002") != std::string::npos;
      },
      kLong));
  const std::string at_a = transcript_under(a_.home()), at_b = transcript_under(b_.home());
  const std::string anyone = "[^*\n]+";
  const std::string four = quoted("![four.png](images/001%20four.png)");
  const std::string screenshot = "!\\[[^\\]\n]*\\.jpg\\]\\(images/002%20[^)\n]*\\.jpg\\)";
  EXPECT_TRUE(holds_entry(at_a, "ben" + anyone, quoted(kMarkdown))) << at_a;
  EXPECT_TRUE(holds_entry(at_a, "ben" + anyone, four)) << at_a;
  EXPECT_TRUE(holds_entry(at_a, "You", quoted(kAnswer))) << at_a;
  EXPECT_TRUE(holds_entry(at_a, "You", screenshot)) << at_a;
  EXPECT_TRUE(holds_entry(at_b, "You", quoted(kMarkdown))) << at_b;
  EXPECT_TRUE(holds_entry(at_b, "You", four)) << at_b;
  EXPECT_TRUE(holds_entry(at_b, anyone, quoted(kAnswer))) << at_b;
  EXPECT_TRUE(holds_entry(at_b, anyone, screenshot)) << at_b;
  // The picture as it was sent, beside each transcript.
  for (Computer* c : {&a_, &b_}) {
    const fs::path kept = transcript_path(c->home()).parent_path() / "images" / "001 four.png";
    EXPECT_EQ(slurp(kept), std::string(picture_.begin(), picture_.end())) << kept;
  }

  // B leaves; both programs end as they should.
  ASSERT_TRUE(b_.x().request_close(session_.id));
  EXPECT_TRUE(eventually([&] { return !b_.x().wait_for_window("zorvik-session", 0ms); }, kLong));
  EXPECT_EQ(b_.close(), 0) << b_.log();
  EXPECT_EQ(a_.close(), 0) << a_.log();
}

}  // namespace
}  // namespace zorvik::gui::chat
