#include "zorvik/gui/widgets/menu_widgets.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <chrono>
#include <cmath>
#include <numbers>

#include "zorvik/gui/theme.hpp"
#include "zorvik/gui/tweaks_lookup.hpp"
#include "zorvik/gui/widgets/symbols.hpp"
#include "zorvik/gui/widgets/widget_record.hpp"

namespace zorvik::gui::widgets {

namespace {

float checkbox_radius() {
  return static_cast<float>(tweaks::current()->buttons.checkbox_radius);
}

// The label as drawn, with the symbols font pushed while it needs one.
class Drawn {
 public:
  // With an `id`, the toolkit knows the widget by it rather than by its text, so one whose text
  // changes while it is held (a count, a clock) still takes its release.
  Drawn(shell::GuiContext& ctx, std::string_view label, std::string_view id = {})
      : text_(display_text(label)) {
    if (text_ != label) {
      ImGui::PushFont(symbols_font(ctx, shell::TextStyle::Body));
      pushed_ = true;
    }
    if (!id.empty()) {
      text_ += "###";
      text_ += id;
    }
  }
  ~Drawn() {
    if (pushed_) ImGui::PopFont();
  }
  Drawn(const Drawn&) = delete;
  Drawn& operator=(const Drawn&) = delete;
  const char* c_str() const { return text_.c_str(); }

 private:
  std::string text_;
  bool pushed_ = false;
};

void hover_tip(const std::string& hover) {
  if (!hover.empty() && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) tooltip(hover);
}

bool in_menu() {
  const ImGuiWindow* window = ImGui::GetCurrentWindow();
  return window && (window->Flags & (ImGuiWindowFlags_Popup | ImGuiWindowFlags_ChildMenu |
                                     ImGuiWindowFlags_MenuBar)) != 0;
}

class Look {
 public:
  Look(shell::GuiContext& ctx, const Prepared& text) {
    if (text.colour) {
      ImGui::PushStyleColor(ImGuiCol_Text, shell::to_imgui_colour(*text.colour));
      colour_ = true;
    }
    if (text.strong) {
      const auto& styles = ctx.style().text_styles;
      const auto it = styles.find(shell::TextStyle::Body);
      const float size = it != styles.end() ? it->second.size : 16.0F;
      ImGui::PushFont(
          ctx.font(shell::FontId{size, shell::FontFamily::named(theme::kHeadingsFamily)}));
      font_ = true;
    }
  }
  ~Look() {
    if (font_) ImGui::PopFont();
    if (colour_) ImGui::PopStyleColor();
  }
  Look(const Look&) = delete;
  Look& operator=(const Look&) = delete;

 private:
  bool colour_ = false, font_ = false;
};

}  // namespace

bool tweaked_checkbox(shell::GuiContext& ctx, bool& place, const std::string& label) {
  return tweaked_checkbox(ctx, place, label, checkbox_radius());
}

bool tweaked_checkbox(shell::GuiContext& ctx, bool& place, const std::string& label, float radius) {
  ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, radius);
  bool changed = false;
  {
    Drawn drawn(ctx, label);
    changed = ImGui::Checkbox(drawn.c_str(), &place);
  }
  record_last_item("checkbox", label, {}, place);
  ImGui::PopStyleVar();
  return changed;
}

bool tweaked_selectable(shell::GuiContext& ctx, bool selected, const Prepared& text) {
  Look look(ctx, text);
  return tweaked_selectable(ctx, selected, std::string_view(text.text), checkbox_radius());
}

bool tweaked_selectable(shell::GuiContext& ctx, bool selected, std::string_view label) {
  return tweaked_selectable(ctx, selected, label, checkbox_radius());
}

bool tweaked_selectable(shell::GuiContext& ctx, bool selected, std::string_view label,
                        float radius) {
  ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, radius);
  bool clicked = false;
  {
    Drawn drawn(ctx, label);
    // Inside a menu a click would close the whole menu; the entry decides that itself.
    clicked = ImGui::Selectable(drawn.c_str(), selected, ImGuiSelectableFlags_DontClosePopups);
  }
  record_last_item("selectable", std::string(label), {}, selected);
  ImGui::PopStyleVar();
  return clicked;
}

bool selectable_value_u8(shell::GuiContext& ctx, std::uint8_t& place, std::uint8_t value,
                         const Prepared& text) {
  if (!tweaked_selectable(ctx, place == value, text)) return false;
  place = value;
  return true;
}

bool selectable_value_u8(shell::GuiContext& ctx, bool& place, bool value, const Prepared& text) {
  if (!tweaked_selectable(ctx, place == value, text)) return false;
  place = value;
  return true;
}

bool button(shell::GuiContext& ctx, const std::string& label, const std::string& hover,
            std::string_view id) {
  bool clicked = false;
  {
    Drawn drawn(ctx, label, id);
    clicked = ImGui::Button(drawn.c_str());
  }
  record_last_item("button", label, {}, false, hover);
  hover_tip(hover);
  return clicked;
}

bool selectable_button(shell::GuiContext& ctx, const std::string& label, bool selected,
                       const std::string& hover, std::optional<shell::Colour> fill,
                       std::string_view id) {
  bool clicked = false;
  if (fill) ImGui::PushStyleColor(ImGuiCol_Button, shell::to_imgui_colour(*fill));
  if (selected) ImGui::PushStyleColor(ImGuiCol_Button, ImGui::GetColorU32(ImGuiCol_Header));
  {
    Drawn drawn(ctx, label, id);
    clicked = ImGui::Button(drawn.c_str());
  }
  if (selected) ImGui::PopStyleColor();
  if (fill) ImGui::PopStyleColor();
  record_last_item("selectable", label, {}, selected, hover);
  hover_tip(hover);
  return clicked;
}

void label(shell::GuiContext& ctx, const std::string& text, std::optional<shell::Colour> colour,
           const std::string& hover) {
  if (colour) ImGui::PushStyleColor(ImGuiCol_Text, shell::to_imgui_colour(*colour));
  {
    Drawn drawn(ctx, text);
    ImGui::TextUnformatted(drawn.c_str());
  }
  record_last_item("label", text, {}, false, hover);
  if (colour) ImGui::PopStyleColor();
  hover_tip(hover);
}

void strong_label(shell::GuiContext& ctx, const std::string& text, const std::string& hover) {
  Look look(ctx, Prepared{text, std::nullopt, true});
  label(ctx, text, std::nullopt, hover);
}

void weak_label(shell::GuiContext& ctx, const std::string& text) {
  ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
  label(ctx, text);
  ImGui::PopStyleColor();
}

void small_label(shell::GuiContext& ctx, const std::string& text) {
  ImGui::PushFont(ctx.font(shell::TextStyle::Small));
  label(ctx, text);
  ImGui::PopFont();
}

float label_width(shell::GuiContext& ctx, const std::string& text) {
  Drawn drawn(ctx, text);
  return ImGui::CalcTextSize(drawn.c_str()).x;
}

void row_separator() {
  ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
}

float spinner_width(float size) {
  return size > 0.0F ? size : ImGui::GetTextLineHeight();
}

void spinner(shell::GuiContext& ctx, float size) {
  const float side = spinner_width(size);
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const ImVec2 at = window->DC.CursorPos;
  const ImRect box(at, ImVec2(at.x + side, at.y + side));
  ImGui::ItemSize(box);
  const bool visible = ImGui::ItemAdd(box, window->GetID("##spinner"));
  record_last_item("spinner", {});
  if (!visible) return;
  const float radius = side / 2.0F - 1.5F;
  const ImVec2 centre(box.Min.x + side / 2.0F, box.Min.y + side / 2.0F);
  const auto t = static_cast<float>(ctx.input_time());
  const float start = t * 2.0F * std::numbers::pi_v<float>;
  ImDrawList* draw = window->DrawList;
  draw->PathClear();
  draw->PathArcTo(centre, radius, start, start + std::numbers::pi_v<float> * 1.5F, 24);
  draw->PathStroke(ImGui::GetColorU32(ImGuiCol_Text), 0, 2.0F);
  ctx.request_repaint_after(std::chrono::milliseconds(50));
}

MenuButton::MenuButton(shell::GuiContext& ctx, const std::string& title, const std::string& hover) {
  submenu_ = in_menu();
  if (submenu_) {
    {
      Drawn drawn(ctx, title);
      open_ = ImGui::BeginMenu(drawn.c_str(),
                               (GImGui->CurrentItemFlags & ImGuiItemFlags_Disabled) == 0);
    }
    record_last_item("menu", title, {}, open_, hover);
    hover_tip(hover);
    return;
  }
  const std::string popup = "##menu-" + title;
  bool clicked = false;
  {
    Drawn drawn(ctx, title);
    clicked = ImGui::Button(drawn.c_str());
  }
  const ImVec2 below(ImGui::GetItemRectMin().x, ImGui::GetItemRectMax().y);
  if (clicked) ImGui::OpenPopup(popup.c_str());
  const bool showing = ImGui::IsPopupOpen(popup.c_str());
  record_last_item("menu", title, {}, showing, hover);
  if (!showing) hover_tip(hover);
  ImGui::SetNextWindowPos(below, ImGuiCond_Appearing);
  open_ = ImGui::BeginPopup(popup.c_str());
  // Escape closes the drop-down and any submenu of it, unless a text field of it takes the key.
  if (open_ && !ImGui::GetIO().WantTextInput &&
      ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false))
    ImGui::CloseCurrentPopup();
}

MenuButton::~MenuButton() {
  if (!open_) return;
  if (submenu_) {
    ImGui::EndMenu();
  } else {
    ImGui::EndPopup();
  }
}

void close_menu() {
  ImGui::CloseCurrentPopup();
}

}  // namespace zorvik::gui::widgets
