// The session bar's chat window without a window: what the person types and clicks reaches the
// scripted control service as its exact requests, and what the host answers is shown.
#include <gtest/gtest.h>

#include <imgui.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <set>

#include "session_bar_fixture.hpp"
#include "zk/base/base64.hpp"
#include "zk/media/png_encode.hpp"
#include "zk/testsupport/temp_dir.hpp"
#include "zorvik/gui/session_bar/bar_chat.hpp"
#include "zorvik/gui/theme.hpp"
#include "zorvik/gui/tweaks_lookup.hpp"
#include "zorvik/gui/widgets/symbols.hpp"
#include "zorvik/host/control/records.hpp"

namespace zorvik::gui::session_bar {
namespace {

using namespace std::chrono_literals;
using namespace testing;

host::ChatLine line(std::uint64_t seq, std::uint64_t session, std::string peer, std::string text,
                    bool mine = false, bool note = false) {
  host::ChatLine l;
  l.seq = seq;
  l.session = session;
  l.peer = std::move(peer);
  l.text = std::move(text);
  l.mine = mine;
  l.note = note;
  return l;
}

TEST(BarChatRecipient, TheChosenPersonElseTheLastToWriteElseTheFirst) {
  host::HostStatus two;
  two.sessions = {person(7, "Ann", "view"), person(8, "Bo", "control")};
  struct Case {
    std::string name;
    std::vector<host::ChatLine> chat;
    std::optional<std::uint64_t> chosen;
    std::optional<std::uint64_t> expected;
  };
  const std::vector<Case> cases = {
      {"nobody wrote", {}, std::nullopt, 7},
      {"chosen and connected", {line(1, 8, "Bo", "hi")}, 7, 7},
      {"chosen and gone", {line(1, 8, "Bo", "hi")}, 9, 8},
      {"the last to write", {line(1, 8, "Bo", "hi"), line(2, 7, "Ann", "yo")}, std::nullopt, 7},
      {"lines written here and notes do not count",
       {line(1, 8, "Bo", "hi"), line(2, 7, "Ann", "to Ann", true),
        line(3, 7, "", "Ann left", false, true)},
       std::nullopt,
       8},
      {"a writer who left", {line(1, 9, "Cy", "bye")}, std::nullopt, 7},
  };
  for (const auto& c : cases) {
    host::HostStatus status = two;
    status.chat = c.chat;
    EXPECT_EQ(effective_recipient(status, c.chosen), c.expected) << c.name;
  }
  EXPECT_EQ(effective_recipient(host::HostStatus{}, 7), std::nullopt);
}

class FakeDialogs final : public shell::FileDialogs {
 public:
  zk::Result<std::optional<std::filesystem::path>> open_file(const std::string&,
                                                             const shell::FileFilter&) override {
    ++opens;
    return chosen;
  }
  zk::Result<std::optional<std::filesystem::path>> save_file(const std::string& title,
                                                             const std::string& proposed,
                                                             const shell::FileFilter&) override {
    saves.push_back({title, proposed});
    return chosen;
  }
  std::optional<std::filesystem::path> chosen;
  int opens = 0;
  std::vector<std::pair<std::string, std::string>> saves;
};

zk::Result<std::vector<std::uint8_t>> png_of(const zk::media::RgbaPicture& p) {
  return zk::media::encode_png(p.width, p.height, p.pixels);
}

zk::media::RgbaPicture grey(std::uint32_t w, std::uint32_t h) {
  zk::media::RgbaPicture p;
  p.width = w;
  p.height = h;
  p.pixels.assign(std::size_t{w} * h * 4, 128);
  return p;
}

class SessionBarChatTest : public SessionBarAppTest {
 public:
  void SetUp() override {
    SessionBarAppTest::SetUp();
    ::setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1);
    customize_ = [this](BarParts& parts) {
      parts.dialogs = dialogs_;
      parts.screen_grab = [this] { return grab_result_.get(); };
      parts.open_file = [this](const std::string& path) { opened_.push_back(path); };
    };
  }

  // The bar with two people, Bo having written last, and its chat open.
  void open_chat(std::vector<host::ChatLine> chat = {}) {
    status_.sessions = {person(7, "Ann", "view"), person(8, "Bo", "control")};
    status_.chat = std::move(chat);
    set_status(status_);
    control_.on("bar-chat", status_json(status_));
    start();
    ASSERT_TRUE(control_.wait_for("bar"));
    wait_stored();
    frame();
    app_->state().chat_open = true;
    frame();
    frame();
  }

  void type(const std::string& text) {
    ImGui::SetCurrentContext(ctx_.imgui());
    ImGui::GetIO().AddInputCharactersUTF8(text.c_str());
    frame(input_point());
  }
  // Enter pressed and released over two frames, as the window's keyboard backend reports it.
  void enter(bool shift = false, bool ctrl = false) {
    constexpr int kEnter = 257;
    ImGui::SetCurrentContext(ctx_.imgui());
    ImGuiIO& io = ImGui::GetIO();
    io.KeyMap[ImGuiKey_Enter] = kEnter;
    io.KeyShift = shift;
    io.KeyCtrl = ctrl;
    io.KeysDown[kEnter] = true;
    frame(input_point());
    io.KeysDown[kEnter] = false;
    frame(input_point());
    io.KeyShift = false;
    io.KeyCtrl = false;
  }
  ImVec2 input_point() const {
    const auto box = widget("session-bar-chat-input");
    if (!box) return ImVec2(-FLT_MAX, -FLT_MAX);
    return ImVec2((box->left + box->right) / 2, (box->top + box->bottom) / 2);
  }
  bool enabled_spinner() const { return widget("spinner").has_value(); }

  std::string chat_line(std::uint64_t session, const std::string& text) {
    return "bar-chat " + host::control::BarChat::serialize({session, text});
  }

  zk::testsupport::TempDir runtime_;
  host::HostStatus status_;
  std::shared_ptr<FakeDialogs> dialogs_ = std::make_shared<FakeDialogs>();
  // What the next screenshot gets; set by the test while the job waits for it.
  std::promise<zk::Result<zk::media::RgbaPicture>> grab_;
  std::future<zk::Result<zk::media::RgbaPicture>> grab_result_ = grab_.get_future();
  std::vector<std::string> opened_;
};

TEST_F(SessionBarChatTest, EnterSendsTheDraftAsTypedToTheRightPerson) {
  open_chat({line(1, 8, "Bo", "hello")});
  EXPECT_TRUE(widget("chat-to"));
  EXPECT_TRUE(widget("header:Bo"));
  EXPECT_TRUE(widget("text:hello"));
  click("session-bar-chat-input");
  // Blank lines are not sent, and the draft stays.
  type("   ");
  enter();
  EXPECT_EQ(app_->chat().draft, "   ");
  // Shift+Enter is a new line; Enter sends, untrimmed, to Bo, who wrote last.
  type(" two");
  enter(true);
  type("lines ");
  enter();
  EXPECT_TRUE(control_.wait_for(chat_line(8, "    two\nlines ")));
  EXPECT_TRUE(app_->chat().draft.empty());
  // Chosen in "To:", Ann gets the next; the Send button sends as Enter does.
  app_->chat().chosen_recipient = 7;
  click("session-bar-chat-input");
  type("for Ann");
  click("Send");
  EXPECT_TRUE(control_.wait_for(chat_line(7, "for Ann")));
  // Ctrl+Enter sends too, and the box keeps the keyboard for what comes next.
  click("session-bar-chat-input");
  type("ctrl");
  enter(false, true);
  EXPECT_TRUE(control_.wait_for(chat_line(7, "ctrl")));
  frame(input_point());
  type("next");
  EXPECT_EQ(app_->chat().draft, "next");
  EXPECT_EQ(control_.count(chat_line(8, "   ")), 0U);
}

// Emoji the text fonts cannot draw would all come out as the same "?": the two picture buttons
// show their own glyphs, each as wide as it is.
TEST_F(SessionBarChatTest, ThePictureButtonsShowTheirSymbols) {
  open_chat();
  // A font asked for is baked for the frame after.
  ImGui::SetCurrentContext(ctx_.imgui());
  (void)widgets::symbols_font(ctx_, shell::TextStyle::Body);
  frame();
  frame();
  const auto clip = widget("📎"), camera = widget("📷");
  ASSERT_TRUE(clip && camera);
  ImGui::SetCurrentContext(ctx_.imgui());
  const float padding = 2 * ImGui::GetStyle().FramePadding.x;
  ImFont* symbols = widgets::symbols_font(ctx_, shell::TextStyle::Body);
  ASSERT_NE(symbols->FindGlyphNoFallback(0xF0C6), nullptr);
  const auto width = [&](const std::string& label) {
    const std::string shown = widgets::display_text(label);
    return symbols->CalcTextSizeA(symbols->FontSize, FLT_MAX, 0.0F, shown.c_str()).x + padding;
  };
  // Sizes are whole pixels.
  EXPECT_NEAR(clip->right - clip->left, width("📎"), 1.0F);
  EXPECT_NEAR(camera->right - camera->left, width("📷"), 1.0F);
  EXPECT_NE(clip->right - clip->left, camera->right - camera->left);
}

TEST_F(SessionBarChatTest, AScreenshotDisablesThePictureButtonsUntilItIsSent) {
  control_.on("bar-image", host::control::Reply::serialize({true, "", std::nullopt}));
  open_chat();
  EXPECT_TRUE(widget("No messages yet."));
  click("📷");
  frame();
  EXPECT_TRUE(enabled_spinner());
  EXPECT_TRUE(app_->chat().picture_job);
  // A click while the screenshot is made asks nothing more.
  click("📎");
  EXPECT_EQ(dialogs_->opens, 0);
  grab_.set_value(grey(64, 48));
  for (const auto give_up = std::chrono::steady_clock::now() + 30s;
       app_->chat().picture_job && std::chrono::steady_clock::now() < give_up;) {
    std::this_thread::sleep_for(5ms);
    frame();
  }
  ASSERT_FALSE(app_->chat().picture_job);
  bool sent = false;
  for (const auto give_up = std::chrono::steady_clock::now() + 30s;
       !sent && std::chrono::steady_clock::now() < give_up;) {
    for (const auto& l : control_.lines())
      sent = sent || l.starts_with("bar-image ");
    if (!sent) std::this_thread::sleep_for(5ms);
  }
  ASSERT_TRUE(sent);
  for (const auto& l : control_.lines()) {
    if (!l.starts_with("bar-image ")) continue;
    auto picture = host::control::BarPicture::deserialize(l.substr(10));
    ASSERT_TRUE(picture) << picture.error().short_text();
    // Nobody wrote yet: the first person listed.
    EXPECT_EQ(picture->session, 7U);
    EXPECT_NE(picture->name.find("screenshot"), std::string::npos) << picture->name;
    EXPECT_TRUE(picture->name.ends_with(".jpg")) << picture->name;
  }
  frame();
  EXPECT_FALSE(enabled_spinner());
}

TEST_F(SessionBarChatTest, WhatCouldNotBeSentShowsUntilOk) {
  struct Case {
    std::string name;
    std::function<void(SessionBarChatTest&)> act;
    std::string notice;
  };
  const std::vector<Case> cases = {
      {"no screenshot",
       [](SessionBarChatTest& t) {
         t.click("📷");
         t.grab_.set_value(zk::fail(zk::Error::from_text("no picture of the screen")));
       },
       "Cannot take the screenshot: no picture of the screen"},
      {"the host refuses",
       [](SessionBarChatTest& t) {
         t.control_.on("bar-image",
                       host::control::Reply::serialize({false, "Bo has left.", std::nullopt}));
         t.click("📷");
         t.grab_.set_value(grey(8, 8));
       },
       "Bo has left."},
      {"a file that is no picture",
       [](SessionBarChatTest& t) {
         const auto path = t.runtime_.path() / "notes.png";
         std::ofstream(path) << "not a picture";
         t.dialogs_->chosen = path;
         t.click("📎");
       },
       "Cannot send {dir}/notes.png: not a PNG or JPEG picture"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    grab_ = {};
    grab_result_ = grab_.get_future();
    open_chat();
    c.act(*this);
    std::optional<std::string> shown;
    for (const auto give_up = std::chrono::steady_clock::now() + 30s;
         !shown && std::chrono::steady_clock::now() < give_up;) {
      std::this_thread::sleep_for(5ms);
      frame();
      for (const auto& l : labels()) {
        std::string expected = "notice:" + c.notice;
        if (const auto at = expected.find("{dir}"); at != std::string::npos)
          expected.replace(at, 5, runtime_.path().string());
        if (l.starts_with(expected)) shown = l;
      }
    }
    ASSERT_TRUE(shown) << ::testing::PrintToString(labels());
    click("OK");
    frame();
    EXPECT_FALSE(widget(*shown));
    app_.reset();
  }
}

TEST_F(SessionBarChatTest, APictureIsFetchedOnceShownAndOpenedFromAPrivateFolder) {
  const auto png = png_of(grey(40, 30));
  ASSERT_TRUE(png);
  host::control::BarPicture answer;
  answer.name = "plan.png";
  answer.data = zk::base::base64_encode(*png);
  control_.on("bar-picture", [&](const std::string& request) {
    // Line 2's picture has gone from the host meanwhile.
    return std::optional<std::string>(request == "bar-picture 2"
                                          ? host::control::BarPicture::serialize(std::nullopt)
                                          : host::control::BarPicture::serialize(answer));
  });
  auto with_picture = line(1, 8, "Bo", "plan.png");
  with_picture.picture = "/host/side/plan.png";
  auto gone = line(2, 8, "Bo", "old.png");
  gone.picture = "/host/side/old.png";
  open_chat({with_picture, gone});
  // The two fetches answer in either order.
  for (const auto give_up = std::chrono::steady_clock::now() + 30s;
       !(widget("picture:1") && widget("text:old.png")) &&
       std::chrono::steady_clock::now() < give_up;) {
    std::this_thread::sleep_for(5ms);
    frame();
  }
  ASSERT_TRUE(widget("picture:1"));
  EXPECT_TRUE(widget("text:old.png"));
  // Status refreshes do not ask again.
  for (int i = 0; i < 3; ++i) {
    next_status_poll();
    frame();
  }
  EXPECT_EQ(control_.count("bar-picture 1"), 1U);
  EXPECT_EQ(control_.count("bar-picture 2"), 1U);

  // On the picture itself, above its save button.
  const Area shown = *widget("picture:1");
  frame(ImVec2(shown.left + 4, shown.top + 4), true);
  frame(ImVec2(shown.left + 4, shown.top + 4), false);
  ASSERT_EQ(opened_.size(), 1U);
  const std::filesystem::path opened = opened_[0];
  EXPECT_EQ(opened, runtime_.path() / "zorvik-chat" / "picture-1.png");
  std::ifstream in(opened, std::ios::binary);
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(bytes, *png);
  EXPECT_EQ(
      std::filesystem::status(opened.parent_path()).permissions() & std::filesystem::perms::all,
      std::filesystem::perms::owner_all);

  // Saving offers the picture's own name.
  const auto target = runtime_.path() / "saved.png";
  dialogs_->chosen = target;
  const Area again = *widget("picture:1");
  frame(ImVec2(again.left + 4, again.bottom - 4), true);
  frame(ImVec2(again.left + 4, again.bottom - 4), false);
  ASSERT_EQ(dialogs_->saves.size(), 1U);
  EXPECT_EQ(dialogs_->saves[0],
            (std::pair<std::string, std::string>("Save the picture", "plan.png")));
  EXPECT_EQ(std::filesystem::file_size(target), png->size());
}

// A picture line that comes while the reader is at the end is followed there, its picture
// included once it has taken its spinner's place and grown the list.
TEST_F(SessionBarChatTest, APictureLineThatArrivesAtTheEndIsFollowedToIt) {
  const auto png = png_of(grey(240, 180));
  ASSERT_TRUE(png);
  host::control::BarPicture answer;
  answer.name = "plan.png";
  answer.data = zk::base::base64_encode(*png);
  control_.on("bar-picture", host::control::BarPicture::serialize(answer));
  std::vector<host::ChatLine> chat;
  for (std::uint64_t i = 1; i <= 40; ++i)
    chat.push_back(line(i, 8, "Bo", fmt::format("line {}", i)));
  open_chat(chat);
  frame();
  const auto input = widget("session-bar-chat-input");
  ASSERT_TRUE(input && widget("text:line 40"));
  EXPECT_LE(widget("text:line 40")->bottom, input->top);
  // Longer than the space it has: it scrolls, and the first line is out of view, not drawn.
  ASSERT_FALSE(widget("text:line 1")) << "the list does not scroll";

  auto picture = line(41, 8, "Bo", "plan.png");
  picture.picture = "/host/side/plan.png";
  status_.chat.push_back(picture);
  set_status(status_);
  control_.on("bar-chat", status_json(status_));
  next_status_poll();
  for (int i = 0; i < 2000 && !widget("picture:41"); ++i) {
    std::this_thread::sleep_for(5ms);
    frame();
  }
  ASSERT_TRUE(widget("picture:41"));
  // The window draws a frame only when one is due, and the clock stands still.
  const auto due = [&] {
    const auto at = ctx_.repaint_deadline();
    return at && *at <= clock_->now();
  };
  for (int i = 0; i < 10 && due(); ++i)
    frame();
  const Area shown = *widget("picture:41");
  EXPECT_LE(shown.bottom, widget("session-bar-chat-input")->top) << "the picture is below view";
  EXPECT_GT(shown.bottom - shown.top, 100.0F);
}

// The colours and glyph corners drawn inside `area` in the last frame, fills left out.
struct Drawn {
  std::set<ImU32> colours;
  std::vector<ImVec2> corners;
  bool has_corner(ImVec2 uv) const {
    return std::any_of(corners.begin(), corners.end(),
                       [&](ImVec2 c) { return c.x == uv.x && c.y == uv.y; });
  }
};
Drawn drawn_in(const Area& area) {
  Drawn out;
  const ImDrawData* data = ImGui::GetDrawData();
  const ImVec2 white = ImGui::GetIO().Fonts->TexUvWhitePixel;
  for (int n = 0; data && n < data->CmdListsCount; ++n) {
    for (const ImDrawVert& v : data->CmdLists[n]->VtxBuffer) {
      if (v.pos.x < area.left || v.pos.x > area.right || v.pos.y < area.top ||
          v.pos.y > area.bottom || (v.uv.x == white.x && v.uv.y == white.y))
        continue;
      out.colours.insert(v.col);
      out.corners.push_back(v.uv);
    }
  }
  return out;
}

TEST_F(SessionBarChatTest, AnEmptyChatAndNotesAreDrawnMutedNotesInSmallItalic) {
  open_chat();
  ASSERT_TRUE(widget("No messages yet."));
  ImGui::SetCurrentContext(ctx_.imgui());
  const ImU32 muted = ImGui::GetColorU32(ImGuiCol_TextDisabled);
  ASSERT_NE(muted, ImGui::GetColorU32(ImGuiCol_Text));
  EXPECT_EQ(drawn_in(*widget("No messages yet.")).colours, std::set<ImU32>{muted});

  const std::string note = "🔒 Bo keeps a log of this session, its chat included.";
  status_.chat = {line(1, 8, "Bo", "hello"), line(2, 8, "Bo", note, false, true)};
  set_status(status_);
  control_.on("bar-chat", status_json(status_));
  next_status_poll();
  for (int i = 0; i < 2000 && !widget("note:" + note); ++i) {
    std::this_thread::sleep_for(5ms);
    frame();
  }
  ASSERT_TRUE(widget("note:" + note));
  shell::FontId small = ctx_.style().text_styles.at(shell::TextStyle::Small);
  shell::FontId italic = small;
  italic.family = shell::FontFamily::named(theme::kItalicFamily);
  ImGui::SetCurrentContext(ctx_.imgui());
  (void)ctx_.font(italic);
  frame();
  frame();
  ImGui::SetCurrentContext(ctx_.imgui());
  const ImFontGlyph* slanted = ctx_.font(italic)->FindGlyphNoFallback('k');
  const ImFontGlyph* upright = ctx_.font(small)->FindGlyphNoFallback('k');
  ASSERT_TRUE(slanted && upright);
  const Drawn drawn = drawn_in(*widget("note:" + note));
  const Tweaks& doc = *tweaks::current();
  EXPECT_EQ(drawn.colours,
            std::set<ImU32>{ImGui::GetColorU32(shell::to_imgui_vec4(doc.colors.ink_500))});
  EXPECT_TRUE(drawn.has_corner(ImVec2(slanted->U0, slanted->V0))) << "the note is not in italic";
  EXPECT_FALSE(drawn.has_corner(ImVec2(upright->U0, upright->V0)));
}

TEST(BarChatOpenedPictures, OnlyPngAndJpegAreWrittenByWhatTheyAre) {
  zk::testsupport::TempDir dir;
  const auto png = png_of(grey(4, 4));
  ASSERT_TRUE(png);
  auto written = chat::write_opened_picture(dir.path(), "picture-3", *png);
  ASSERT_TRUE(written);
  EXPECT_EQ(written->filename(), "picture-3.png");
  const std::vector<std::uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10, 'J', 'F', 'I', 'F', 0};
  written = chat::write_opened_picture(dir.path(), "picture-4", jpeg);
  ASSERT_TRUE(written);
  EXPECT_EQ(written->filename(), "picture-4.jpg");
  const std::string script = "#!/bin/sh\nrm -rf ~\n";
  EXPECT_FALSE(chat::write_opened_picture(
      dir.path(), "picture-5",
      std::span(reinterpret_cast<const std::uint8_t*>(script.data()), script.size())));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "picture-5.png"));
}

}  // namespace
}  // namespace zorvik::gui::session_bar
