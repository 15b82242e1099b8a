#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

#include "zorvik/gui/draw/draw_input.hpp"
#include "zorvik/gui/tweaks_lookup.hpp"

namespace zorvik::gui::draw {

namespace {

using Event = shell::InputEvent;

ImU32 opaque(const Rgba& c) {
  return IM_COL32(c[0], c[1], c[2], c[3]);
}

struct BoxEdit {
  std::string* text;
};

// Enter without Shift ends the box rather than making a new line; the board's limit holds
// however the text comes in (typed or pasted).
int box_callback(ImGuiInputTextCallbackData* data) {
  auto* edit = static_cast<BoxEdit*>(data->UserData);
  switch (data->EventFlag) {
    case ImGuiInputTextFlags_CallbackCharFilter:
      return data->EventChar == '\n' && !ImGui::GetIO().KeyShift ? 1 : 0;
    case ImGuiInputTextFlags_CallbackEdit:
      if (static_cast<std::size_t>(data->BufTextLen) > Board::kMaxTextBytes) {
        std::string cut(data->Buf, static_cast<std::size_t>(data->BufTextLen));
        cut_to_bytes(cut, Board::kMaxTextBytes);
        data->DeleteChars(static_cast<int>(cut.size()),
                          data->BufTextLen - static_cast<int>(cut.size()));
      }
      return 0;
    case ImGuiInputTextFlags_CallbackResize:
      edit->text->resize(static_cast<std::size_t>(data->BufTextLen));
      data->Buf = edit->text->data();
      return 0;
    default:
      return 0;
  }
}

}  // namespace

Rgba paper_colour(const Rgba& c) {
  Rgba out{0, 0, 0, 255};
  for (std::size_t i = 0; i < 3; ++i)
    out[i] = static_cast<std::uint8_t>(c[i] + ((255 - c[i]) * 39324) / 65536);
  return out;
}

float text_box_font_size(const Mark& mark, const PictureRect& picture) {
  const float size = mark.tool == MarkTool::Sticky
                         ? picture.height() * 0.16F / 9.0F
                         : picture.height() * std::clamp(mark.width * 7.0F, 0.015F, 0.08F);
  return std::max(size, 12.0F);
}

float text_box_width(const TextBoxSettings& s) {
  if (s.sticky) return 0.16F * s.picture.height();
  return std::clamp(s.picture.max_x - s.anchor[0] - 8.0F, 120.0F, 600.0F);
}

TextBoxOutcome text_box_outcome(std::span<const Event> events) {
  bool enter = false;
  for (const Event& e : events) {
    if (e.kind != Event::Kind::Key || e.action == GLFW_RELEASE) continue;
    if (e.key == GLFW_KEY_ESCAPE) return TextBoxOutcome::Cancel;
    if ((e.key == GLFW_KEY_ENTER || e.key == GLFW_KEY_KP_ENTER) && (e.mods & GLFW_MOD_SHIFT) == 0)
      enter = true;
  }
  return enter ? TextBoxOutcome::Commit : TextBoxOutcome::Typing;
}

void cut_to_bytes(std::string& text, std::size_t limit) {
  if (text.size() <= limit) return;
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
    --end;
  text.resize(end);
}

TextBoxOutcome draw_text_box(std::string& text, const TextBoxSettings& s,
                             std::span<const Event> events) {
  const float width = text_box_width(s);
  const int rows = s.sticky ? 5 : 1;
  ImGui::SetNextWindowPos(ImVec2(s.anchor[0], s.anchor[1]), ImGuiCond_Always);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0F);
  ImGui::Begin(("##" + s.id).c_str(), nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize |
                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove |
                   ImGuiWindowFlags_NoBackground);
  ImGui::PopStyleVar(2);
  ImGui::SetWindowFontScale(s.font_size / std::max(ImGui::GetFont()->FontSize, 1.0F));
  const Rgba ink = s.sticky ? Rgba{0, 0, 0, 255} : s.colour;
  const ImU32 fill = s.sticky ? opaque(paper_colour(s.colour)) : IM_COL32(0, 0, 0, 40);
  ImGui::PushStyleColor(ImGuiCol_Text, opaque(ink));
  ImGui::PushStyleColor(ImGuiCol_FrameBg, fill);
  const ImGuiID id = ImGui::GetID("##text");
  if (GImGui->ActiveId != id) ImGui::SetKeyboardFocusHere();
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float height =
      ImGui::GetTextLineHeight() * static_cast<float>(rows) + ImGui::GetStyle().FramePadding.y * 2;
  if (text.capacity() < 16) text.reserve(16);
  BoxEdit edit{&text};
  ImGui::InputTextMultiline("##text", text.data(), text.capacity() + 1, ImVec2(width, height),
                            ImGuiInputTextFlags_CallbackResize |
                                ImGuiInputTextFlags_CallbackCharFilter |
                                ImGuiInputTextFlags_CallbackEdit,
                            box_callback, &edit);
  if (text.empty()) {
    // The toolkit's multi-line box has no hint of its own.
    const ImGuiStyle& style = ImGui::GetStyle();
    ImGui::GetWindowDrawList()->AddText(
        ImVec2(at.x + style.FramePadding.x, at.y + style.FramePadding.y),
        ImGui::GetColorU32(ImGuiCol_TextDisabled), tweaks::text("Type, then Enter").c_str());
  }
  ImGui::PopStyleColor(2);
  ImGui::End();
  return text_box_outcome(events);
}

}  // namespace zorvik::gui::draw
