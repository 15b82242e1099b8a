// The Macros window's drawing: the list with its Run, Edit and Delete buttons, or the editor.
#include <imgui.h>

#include <fmt/format.h>

#include <algorithm>
#include <cfloat>

#include "zk/client/macros/macro_parse.hpp"
#include "zorvik/gui/macros/macros_window.hpp"
#include "zorvik/gui/theme.hpp"
#include "zorvik/gui/tweaks_lookup.hpp"
#include "zorvik/gui/widgets/menu_widgets.hpp"
#include "zorvik/gui/widgets/symbols.hpp"
#include "zorvik/gui/widgets/widget_record.hpp"

namespace zorvik::gui::macros {

namespace {

constexpr float kNameWidth = 260.0F;
constexpr float kListHeight = 320.0F;
constexpr int kMessageLines = 5;

struct BoxEdit {
  std::string* text;
  std::optional<std::size_t> limit;
};

int box_callback(ImGuiInputTextCallbackData* data) {
  auto* edit = static_cast<BoxEdit*>(data->UserData);
  if (data->EventFlag == ImGuiInputTextFlags_CallbackEdit && edit->limit) {
    // Typed or pasted, what goes past the limit is cut off: it counts characters, not bytes.
    const std::string_view now(data->Buf, static_cast<std::size_t>(data->BufTextLen));
    const std::string_view kept = first_characters(now, *edit->limit);
    if (kept.size() < now.size())
      data->DeleteChars(static_cast<int>(kept.size()), static_cast<int>(now.size() - kept.size()));
  } else if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
    edit->text->resize(static_cast<std::size_t>(data->BufTextLen));
    data->Buf = edit->text->data();
  }
  return 0;
}

ImGuiInputTextFlags box_flags(const BoxEdit& edit) {
  return ImGuiInputTextFlags_CallbackResize |
         (edit.limit ? ImGuiInputTextFlags_CallbackEdit : ImGuiInputTextFlags_None);
}

void name_box(std::string& name) {
  BoxEdit edit{&name, kNameLength};
  ImGui::SetNextItemWidth(kNameWidth);
  ImGui::InputText("##macro-name", name.data(), name.capacity() + 1, box_flags(edit), box_callback,
                   &edit);
  widgets::record_last_item("field", "Name", name);
}

void message_box(std::string& message) {
  BoxEdit edit{&message, std::nullopt};
  const ImGuiStyle& style = ImGui::GetStyle();
  const float height = kMessageLines * ImGui::GetTextLineHeight() + 2.0F * style.FramePadding.y;
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::InputTextMultiline("##macro-message", message.data(), message.capacity() + 1,
                            ImVec2(-FLT_MIN, height), box_flags(edit), box_callback, &edit);
  widgets::record_last_item("field", "Message", message);
  if (message.empty()) {
    // The toolkit's multi-line box has no hint of its own.
    ImGui::GetWindowDrawList()->AddText(
        ImVec2(at.x + style.FramePadding.x, at.y + style.FramePadding.y),
        ImGui::GetColorU32(ImGuiCol_TextDisabled),
        tweaks::text("Text to type, with |||COMMAND||| for special keys").c_str());
  }
}

shell::Colour strong_colour(shell::GuiContext& ctx) {
  return ctx.style().visuals.active.fg_stroke.colour;
}

// A hint `wrapped` at the window's edge: the window is narrower than the longer ones.
void dimmed(const std::string& text, bool wrapped = false) {
  ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
  if (wrapped) ImGui::PushTextWrapPos(0.0F);
  ImGui::TextUnformatted(widgets::display_text(text).c_str());
  if (wrapped) ImGui::PopTextWrapPos();
  widgets::record_last_item("label", text);
  ImGui::PopStyleColor();
}

bool primary(shell::GuiContext& ctx, const std::string& label, bool enabled = true) {
  ImGui::BeginDisabled(!enabled);
  const bool clicked = theme::primary_button(ctx, label);
  widgets::record_last_item("button", label);
  ImGui::EndDisabled();
  return clicked && enabled;
}

bool plain_button(shell::GuiContext& ctx, const std::string& label, bool enabled = true) {
  ImGui::BeginDisabled(!enabled);
  const bool clicked = widgets::button(ctx, label);
  ImGui::EndDisabled();
  return clicked && enabled;
}

void list_view(shell::GuiContext& ctx, MacrosWindowState& state, const MacrosWindowFrame& frame) {
  std::vector<MacroDef>& macros = *frame.macros;
  if (primary(ctx, tweaks::text("Add macro"))) start_adding(state);
  ImGui::SameLine();
  const shell::FileFilter json{"JSON", {"json"}};
  if (plain_button(ctx, tweaks::text("Import…")) && frame.dialogs) {
    auto chosen = frame.dialogs->open_file("Import macros", json);
    if (!chosen)
      state.status = chosen.error().chained_text();
    else if (*chosen && import_macros(state, macros, **chosen))
      *frame.macros_changed = true;
  }
  ImGui::SameLine();
  if (plain_button(ctx, tweaks::text("Export…"), !macros.empty()) && frame.dialogs) {
    auto chosen = frame.dialogs->save_file("Export macros", "zorvik_macros.json", json);
    if (!chosen)
      state.status = chosen.error().chained_text();
    else if (*chosen)
      export_macros(state, macros, **chosen);
  }
  if (state.status) widgets::label(ctx, *state.status);
  ImGui::Separator();
  if (macros.empty()) {
    dimmed(tweaks::text(
               "No macros saved. Create a macro to send text and key combinations with one click."),
           true);
    return;
  }

  const ImGuiStyle& style = ImGui::GetStyle();
  const float row = 2.0F * ImGui::GetTextLineHeightWithSpacing() + 2.0F * style.ItemSpacing.y +
                    2.0F * style.FramePadding.y;
  const float height = std::min(kListHeight, row * static_cast<float>(macros.size()));
  ImGui::BeginChild("##macro-list", ImVec2(0.0F, height));
  std::optional<std::size_t> deleted;
  const std::string run = tweaks::text("Run");
  const std::string edit = tweaks::text("Edit");
  const std::string remove = tweaks::text("Delete");
  for (std::size_t i = 0; i < macros.size(); ++i) {
    ImGui::PushID(static_cast<int>(i));
    if (primary(ctx, run, frame.can_run)) *frame.run_request = macros[i].message;
    ImGui::SameLine();
    ImGui::BeginGroup();
    widgets::label(ctx, macros[i].name, strong_colour(ctx));
    dimmed(macro_preview(macros[i].message));
    ImGui::EndGroup();
    const float buttons = widgets::label_width(ctx, edit) + widgets::label_width(ctx, remove) +
                          4.0F * style.FramePadding.x + style.ItemSpacing.x;
    ImGui::SameLine(std::max(ImGui::GetCursorPosX(), ImGui::GetContentRegionMax().x - buttons));
    if (plain_button(ctx, edit)) start_editing(state, macros, i);
    ImGui::SameLine();
    if (plain_button(ctx, remove)) deleted = i;
    ImGui::Separator();
    ImGui::PopID();
  }
  ImGui::EndChild();
  if (deleted && *deleted < macros.size()) {
    macros.erase(macros.begin() + static_cast<std::ptrdiff_t>(*deleted));
    *frame.macros_changed = true;
  }
}

void editor_view(shell::GuiContext& ctx, MacrosWindowState& state, const MacrosWindowFrame& frame) {
  widgets::label(ctx, tweaks::text(state.editing ? "Edit macro" : "Add macro"), strong_colour(ctx));

  ImGui::AlignTextToFramePadding();
  widgets::label(ctx, tweaks::text("Name"));
  ImGui::SameLine();
  name_box(state.name);
  ImGui::SameLine();
  dimmed(fmt::format("{}/{}", character_count(state.name), kNameLength));

  widgets::label(ctx, tweaks::text("Message"));
  message_box(state.message);

  widgets::label(ctx, tweaks::text("Command key syntax"), strong_colour(ctx));
  for (const char* line :
       {"Special keys: |||ENTER|||, |||TAB|||, |||ESC|||, |||WIN|||, |||PRINTSCREEN|||",
        "Modifiers: |||CTRL+C|||, |||ALT+F4|||, |||SHIFT+TAB|||, |||WIN+R|||",
        "Function keys: |||F1|||, |||F2|||, … |||F12|||",
        "Delay: |||DELAY=3||| (wait 3 seconds before continuing)"})
    dimmed(tweaks::text(line), true);

  const shell::Colour danger = tweaks::current()->colors.danger;
  for (const std::string& problem : zk::client::macros::parse_macro(state.message).problems)
    widgets::label(ctx, problem, danger);
  if (state.error) widgets::label(ctx, *state.error, danger);

  if (primary(ctx, tweaks::text("Save")) && save_macro(state, *frame.macros))
    *frame.macros_changed = true;
  ImGui::SameLine();
  if (plain_button(ctx, tweaks::text("Cancel"))) {
    state.editor_open = false;
    state.error.reset();
  }
}

}  // namespace

void macros_window(shell::GuiContext& ctx, MacrosWindowState& state,
                   const MacrosWindowFrame& frame) {
  if (state.editor_open)
    editor_view(ctx, state, frame);
  else
    list_view(ctx, state, frame);
}

}  // namespace zorvik::gui::macros
