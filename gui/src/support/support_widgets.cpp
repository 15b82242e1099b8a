// The small drawing pieces of the support window: a choice card's inside, the permission
// question's body and the toast's text.
#include <GLFW/glfw3.h>

#include <algorithm>

#include "layout.hpp"
#include "zorvik/gui/support/support_app.hpp"
#include "zorvik/gui/theme.hpp"
#include "zorvik/gui/tweaks_lookup.hpp"
#include "zorvik/gui/widgets/symbols.hpp"

namespace zorvik::gui::support {

void choice_card_text(shell::GuiContext& ctx, const std::string& title, const std::string& detail,
                      Colour detail_colour) {
  ImGui::BeginGroup();
  layout::text(layout::strong_font(ctx, layout::kCardTitlePoints), title);
  layout::text(ctx.font(shell::TextStyle::Body), detail, &detail_colour);
  ImGui::EndGroup();
}

namespace {

// Characters above U+FFFF do not fit the toolkit's 16-bit characters: the two pictures the choice
// cards use are drawn instead, so that no "?" stands in for them.
bool outside_bmp(const std::string& text) {
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return (static_cast<unsigned char>(c) & 0xF8) == 0xF0; });
}

void draw_picture(const std::string& icon, float size) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(size, size));
  ImDrawList* draw = ImGui::GetWindowDrawList();
  const ImU32 colour = shell::to_imgui_colour(tweaks::current()->colors.mint_500);
  auto p = [&](float x, float y) { return ImVec2(at.x + x * size, at.y + y * size); };
  const float stroke = std::max(1.5F, size / 14.0F);
  if (icon == "\xF0\x9F\x96\xA5") {
    // A screen on its stand.
    draw->AddRect(p(0.08F, 0.14F), p(0.92F, 0.70F), colour, size * 0.06F, 0, stroke);
    draw->AddLine(p(0.5F, 0.70F), p(0.5F, 0.84F), colour, stroke);
    draw->AddLine(p(0.32F, 0.86F), p(0.68F, 0.86F), colour, stroke);
  } else if (icon == "\xF0\x9F\x99\x8B") {
    // A person raising a hand.
    draw->AddCircleFilled(p(0.42F, 0.26F), size * 0.13F, colour);
    draw->AddRectFilled(p(0.22F, 0.48F), p(0.62F, 0.92F), colour, size * 0.16F,
                        ImDrawFlags_RoundCornersTop);
    draw->AddLine(p(0.60F, 0.54F), p(0.80F, 0.10F), colour, stroke * 1.6F);
  } else {
    draw->AddRect(p(0.2F, 0.2F), p(0.8F, 0.8F), colour, 0.0F, 0, stroke);
  }
}

}  // namespace

void choice_card_content(shell::GuiContext& ctx, const std::string& icon, const std::string& title,
                         const std::string& detail, Colour detail_colour) {
  if (outside_bmp(icon)) {
    draw_picture(icon, 34.0F);
  } else {
    ImGui::PushFont(layout::body_font(ctx, 34.0F));
    ImGui::TextUnformatted(icon.c_str());
    ImGui::PopFont();
  }
  ImGui::SameLine(0.0F, 10.0F);
  choice_card_text(ctx, title, detail, detail_colour);
}

void question_answer_row(shell::GuiContext& ctx, const std::string& allow_label,
                         std::optional<bool>& answer) {
  if (theme::primary_button(ctx, allow_label)) answer = true;
  ImGui::SameLine();
  if (theme::danger_button(ctx, tweaks::text("Don't allow"))) answer = false;
}

void question_window_body(shell::GuiContext& ctx, const std::string& asker_line,
                          const std::string& detail, const std::string& allow_label,
                          std::optional<bool>& answer) {
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 420.0F);
  layout::text(layout::strong_font(ctx, ctx.style().text_styles[shell::TextStyle::Body].size),
               asker_line);
  layout::text(ctx.font(shell::TextStyle::Body), detail);
  ImGui::PopTextWrapPos();
  question_answer_row(ctx, allow_label, answer);
}

void toast_label(shell::GuiContext& ctx, const std::string& text, float max_width) {
  ImGui::PushFont(layout::strong_font(ctx, ctx.style().text_styles[shell::TextStyle::Body].size));
  ImGui::PushStyleColor(ImGuiCol_Text, shell::to_imgui_colour(layout::kWhite));
  // A short text keeps its own width; a long one wraps inside the window.
  const std::string shown = widgets::display_text(text);
  const float width = std::min(ImGui::CalcTextSize(shown.c_str()).x, std::max(1.0F, max_width));
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
  ImGui::TextUnformatted(shown.c_str());
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
  ImGui::PopFont();
}

QuestionTexts question_texts(const host::ControlQuestion& q) {
  QuestionTexts t;
  if (q.files) {
    t.title = tweaks::text("Allow file access?");
    t.asker_line =
        fill_placeholders(tweaks::text("{} asks to copy files to and from this computer."), q.peer);
    t.detail = tweaks::text(
        "If you allow it, they can see, fetch and add files on this computer until you "
        "disconnect them.");
    t.allow_label = tweaks::text("Allow file access");
  } else if (q.clipboard) {
    t.title = tweaks::text("Share the clipboard?");
    t.asker_line =
        fill_placeholders(tweaks::text("{} asks to use this computer's clipboard."), q.peer);
    t.detail = tweaks::text(
        "If you share it, they can get what you copy here, and keep both clipboards in step, "
        "until the session ends or you stop sharing it.");
    t.allow_label = tweaks::text("Share the clipboard");
  } else {
    t.title = tweaks::text("Allow control?");
    t.asker_line = fill_placeholders(tweaks::text("{} asks to control this computer."), q.peer);
    t.detail = tweaks::text(
        "They can see your screen. If you allow it, they can also use the mouse and keyboard "
        "until you disconnect them.");
    t.allow_label = tweaks::text("Allow control");
  }
  return t;
}

bool consume_plain_enter(std::vector<shell::InputEvent>& events) {
  const auto before = events.size();
  std::erase_if(events, [](const shell::InputEvent& e) {
    const bool enter = e.key == GLFW_KEY_ENTER || e.key == GLFW_KEY_KP_ENTER;
    const bool press = e.action == GLFW_PRESS || e.action == GLFW_REPEAT;
    return e.kind == shell::InputEvent::Kind::Key && enter && press &&
           (e.mods & GLFW_MOD_SHIFT) == 0;
  });
  return events.size() != before;
}

}  // namespace zorvik::gui::support
