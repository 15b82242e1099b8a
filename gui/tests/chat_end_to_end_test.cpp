// Chat between two computers: `zorvik` on Xvfb A shares its screen with its real session bar, and
// `zorvik --connect` on Xvfb B reaches it through the loopback test relay, each with its own home
// folder, driven only by XTest input. B writes markdown and sends a picture chosen in a scripted
// file dialog; A reads both in the bar's "Zorvik chat" window, opens the picture with a scripted
// opener, answers and sends a screenshot; what each person sees is read back with the program's
// own X11 capture, and each side's transcript is read from its chat history folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "chat_two_sides.hpp"
#include "zk/media/png_encode.hpp"

namespace zorvik::gui::chat {
namespace {

using namespace two_sides;

// The picture B sends, top left, top right, bottom left, bottom right.
constexpr std::array<std::uint32_t, 4> kPicture{0xC81E64, 0x1EA0C8, 0x64C81E, 0x7846B4};
constexpr int kPictureWidth = 160, kPictureHeight = 120;
constexpr const char* kMarkdown = "**Hi** _there_ [docs](https://example.org/a)";
constexpr const char* kAnswer = "`code` ok";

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

class ChatEndToEnd : public two_sides::ChatTwoSides {
 protected:
  void SetUp() override {
    ChatTwoSides::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    picture_ = four_colour_png();
    ASSERT_FALSE(picture_.empty());
    std::ofstream(b_.home() / "four.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(picture_.data()),
               static_cast<std::streamsize>(picture_.size()));
    write_script(b_.home() / "bin" / "zenity",
                 "printf '%s\\n' \"$*\" >> \"$HOME/zenity.txt\"\nprintf '%s\\n' \"" +
                     (b_.home() / "four.png").string() + "\"\n");
  }

  std::vector<std::uint8_t> picture_;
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
  // A's host holds both of B's lines first, so the bar's next status counts them.
  ASSERT_TRUE(eventually(
      [&] { return transcript_under(a_.home()).find("images/001") != std::string::npos; }, kLong))
      << transcript_under(a_.home());
  const auto buttons = settled_bar_buttons(bar);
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
