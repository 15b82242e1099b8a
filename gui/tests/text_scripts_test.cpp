// Text in any script the system has a font for draws, and so does every symbol the chat's and the
// file and macro windows' texts hold: the frames of real windows are read back from their draw
// lists, and no glyph drawn is the atlas's mark for a character it lacks.
#include <gtest/gtest.h>
#include <imgui.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fake_sessions.hpp"
#include "zk/base/utf8.hpp"
#include "zorvik/gui/macros/macros_window.hpp"
#include "zorvik/gui/theme.hpp"
#include "zorvik/gui/viewer/session_window.hpp"
#include "zorvik/gui/widgets/menu_widgets.hpp"
#include "zorvik/gui/widgets/symbols.hpp"

namespace zorvik::gui {
namespace {

using namespace std::chrono_literals;
namespace ev = zk::client::events;

// Quads drawn with a baked font's mark for a missing character.
int missing_marks(shell::GuiContext& ctx, const ImDrawData* data) {
  std::vector<const ImFontGlyph*> marks;
  for (const shell::FontId& id : ctx.baked_fonts())
    if (const ImFontGlyph* g = ctx.font(id)->FallbackGlyph) marks.push_back(g);
  int found = 0;
  for (int l = 0; l < data->CmdListsCount; ++l) {
    const ImDrawList* list = data->CmdLists[l];
    for (const ImDrawVert& v : list->VtxBuffer)
      for (const ImFontGlyph* g : marks)
        if (v.uv.x == g->U0 && v.uv.y == g->V0) ++found;
  }
  return found;
}

// Frames of `draw` until the atlas has taken every character the frames met, then the marks of
// missing characters in one more.
template <class Draw>
int marks_after_frames(shell::GuiContext& ctx, Draw draw) {
  const auto one = [&] {
    ctx.begin_frame(ImVec2(1280, 800), 1.0F / 60.0F);
    draw();
    return ctx.end_frame();
  };
  for (int i = 0; i < 200; ++i) {
    one();
    if (!ctx.shared_fonts()->extra->waiting() && i > 2) break;
    std::this_thread::sleep_for(20ms);
  }
  one();
  return missing_marks(ctx, one());
}

struct Script {
  const char* name;
  std::string device;
  std::string chat_name;
  std::string line;
};

TEST(TextScripts, NamesAndChatLinesOfEveryScriptDrawWithoutMissingMarks) {
  const Script scripts[] = {
      {"Japanese", "東京のPC", "山田さん", "こんにちは、元気ですか"},
      {"Chinese", "北京电脑", "王先生", "你好，今天天气很好"},
      {"Korean", "서울컴퓨터", "김민수", "안녕하세요 반갑습니다"},
      {"Greek", "Αθήνα", "Ελένη", "Καλημέρα, τι κάνεις;"},
      {"Cyrillic", "Москва", "Ольга", "Привет, как дела?"},
  };
  for (const Script& s : scripts) {
    SCOPED_TRACE(s.name);
    shell::GuiContext ctx;
    theme::install_fonts(ctx, false);
    viewer::Connections connections;
    viewer::ViewerContext context;
    context.connector = connections.connector();
    context.settings = std::make_shared<viewer::SettingsView>();
    viewer::SessionWindow window(
        1, zk::client::ConnectRequest{zk::client::routes::Direct{"pc:1", ""}, {}},
        std::move(context), false, 2, false);
    auto& session = *connections.sessions[0].shared;
    session.push_event(
        ev::Connected{s.device, "Linux", "AB:CD", std::nullopt, zk::proto::AccessLevel::Control});
    // A line under the computer's name, one under the name its person gave.
    session.push_event(ev::ChatLine{s.line});
    session.push_event(ev::ChatName{s.chat_name});
    session.push_event(ev::ChatLine{"**" + s.line + "**"});
    window.set_chat_open(true);
    EXPECT_EQ(marks_after_frames(ctx, [&] { window.ui(ctx); }), 0);
    window.close();
  }
}

// Every symbol the texts of the chat, the file transfer window and the macros fix, and an emoji
// in a macro's name, drawn as labels and as the plain text of the macro preview.
TEST(TextScripts, TheSymbolsOfTheChatFilesAndMacrosTextsDraw) {
  const std::vector<std::string> texts = {"{} · {}",
                                          "»",
                                          "{} — click to open it",
                                          "•  item",
                                          "⬇ Save…",
                                          "You → Ann",
                                          " ⏎ ",
                                          "▶ sending 2 file(s) to x",
                                          "◀ fetching 2 item(s) into y",
                                          "✓ done",
                                          "the palette's ✕",
                                          "✗ failed",
                                          "⟳",
                                          "⬆",
                                          "🏠",
                                          "💬 Chat",
                                          "📁 folder",
                                          "📄 file",
                                          "📎",
                                          "📷",
                                          "🔒 Ann keeps a log of this session, its chat included.",
                                          "🎉 party macro"};
  shell::GuiContext ctx;
  theme::install_fonts(ctx, false);
  const auto draw = [&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(1200, 780));
    ImGui::Begin("symbols");
    for (const std::string& t : texts) {
      widgets::label(ctx, t);
      ImGui::TextUnformatted(widgets::display_text(t).c_str());
    }
    ImGui::End();
  };
  EXPECT_EQ(marks_after_frames(ctx, draw), 0);
}

// The macros window itself: a macro named with an emoji, and a preview whose line feeds show as
// "⏎".
TEST(TextScripts, TheMacrosWindowDrawsItsPreviewAndAnEmojiInAName) {
  shell::GuiContext ctx;
  theme::install_fonts(ctx, false);
  std::vector<settings::MacroDef> list = {{"1", "🎉 Thanks", "Thanks!\nSee you 👍"},
                                          {"2", "Restart", "sudo reboot\n"}};
  macros::MacrosWindowState state;
  bool changed = false;
  std::optional<std::string> run;
  const auto draw = [&] {
    ImGui::SetNextWindowPos(ImVec2(10, 10));
    ImGui::SetNextWindowSize(ImVec2(460, 700));
    ImGui::Begin("Macros", nullptr, ImGuiWindowFlags_NoSavedSettings);
    macros::macros_window(ctx, state, macros::MacrosWindowFrame{true, &list, &changed, &run});
    ImGui::End();
  };
  EXPECT_EQ(marks_after_frames(ctx, draw), 0);
}

// A flood of new characters costs the atlas at most its bound, in rebuilds between frames.
TEST(TextScripts, NewCharactersAreBoundedAndTakenBetweenFrames) {
  shell::GuiContext ctx;
  theme::install_fonts(ctx, false);
  std::string flood;
  for (char32_t c = 0x4E00; c < 0x4E00 + 3000; ++c)
    zk::base::append_utf8(flood, c);
  const auto generation = [&] { return ctx.shared_fonts()->generation; };
  ctx.begin_frame(ImVec2(800, 600), 1.0F / 60.0F);
  ctx.end_frame();
  const auto before = generation();
  for (int i = 0; i < 5; ++i) {
    ctx.begin_frame(ImVec2(800, 600), 1.0F / 60.0F);
    ImGui::TextUnformatted(widgets::display_text(flood).c_str());
    ctx.end_frame();
  }
  // The frames right after the first rebuild take nothing new: the next waits its pause.
  EXPECT_LE(generation() - before, 1u);
  for (int i = 0; i < 50 && ctx.shared_fonts()->extra->waiting(); ++i) {
    std::this_thread::sleep_for(50ms);
    ctx.begin_frame(ImVec2(800, 600), 1.0F / 60.0F);
    ctx.end_frame();
  }
  EXPECT_EQ(ctx.shared_fonts()->extra->wanted().size(), shell::ExtraGlyphs::kMostGlyphs);
}

}  // namespace
}  // namespace zorvik::gui
