#include "zorvik/gui/chat/message_box.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <map>
#include <utility>

#include "zorvik/gui/chat/draft_wrap.hpp"
#include "zorvik/gui/shell/extra_glyphs.hpp"
#include "zorvik/gui/shell/toolkit_text.hpp"

namespace zorvik::gui::chat {
namespace {

// What a box showed last, kept between frames while the toolkit edits its own copy of it.
struct BoxState {
  std::string shown;
  std::vector<std::size_t> soft;
};

std::map<std::pair<const ImGuiContext*, ImGuiID>, BoxState>& box_states() {
  static std::map<std::pair<const ImGuiContext*, ImGuiID>, BoxState> states;
  return states;
}

struct DraftEdit {
  std::string* draft;
  std::string* buffer;
  BoxState* state;
  const TakeDraft* take;
  float width = 0.0F;
  bool enter = false;
  std::optional<std::string> sent;
};

Advance current_font_advance() {
  ImFont* font = ImGui::GetFont();
  const float scale = ImGui::GetFontSize() / font->FontSize;
  return [font, scale](char32_t c) {
    return font->GetCharAdvance(static_cast<ImWchar>(c <= 0xFFFF ? c : 0xFFFD)) * scale;
  };
}

// The start of the character that ends at `at`.
std::size_t previous_character(std::string_view text, std::size_t at) {
  if (at == 0) return 0;
  std::size_t i = at - 1;
  while (i > 0 && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
    --i;
  return i;
}

// Takes what the box did to its text in this frame into the draft, and wraps it again. A wrap's
// line feed deleted on its own takes the character before it (Backspace) or after it (Delete)
// along, as deleting at the edge of a wrapped line does.
void follow_edit(ImGuiInputTextCallbackData* data, DraftEdit& edit) {
  const std::string_view now(data->Buf, static_cast<std::size_t>(data->BufTextLen));
  BoxState& state = *edit.state;
  std::string text(now);
  std::vector<std::size_t> soft = surviving_soft(state.shown, state.soft, text);
  auto cursor = static_cast<std::size_t>(data->CursorPos);
  auto sel_start = static_cast<std::size_t>(data->SelectionStart);
  auto sel_end = static_cast<std::size_t>(data->SelectionEnd);
  if (state.shown.size() == text.size() + 1 && soft.size() + 1 == state.soft.size()) {
    const std::string_view before(state.shown);
    std::size_t at = 0;
    while (at < text.size() && before[at] == text[at])
      ++at;
    const bool was_soft = std::find(state.soft.begin(), state.soft.end(), at) != state.soft.end();
    if (was_soft) {
      const bool forward = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Delete));
      std::size_t from = at, to = at;
      if (forward && at < text.size()) {
        to = at + shell::next_code_point(std::string_view(text).substr(at)).second;
      } else if (!forward && at > 0) {
        from = previous_character(text, at);
      }
      text.erase(from, to - from);
      for (std::size_t& s : soft)
        if (s >= to) s -= to - from;
      cursor = sel_start = sel_end = from;
    }
  }
  const std::size_t u_cursor = unwrapped_position(cursor, soft);
  const std::size_t u_start = unwrapped_position(sel_start, soft);
  const std::size_t u_end = unwrapped_position(sel_end, soft);
  const std::string plain = unwrap(text, soft);
  WrappedDraft wrapped = wrap_draft(plain, edit.width, current_font_advance());
  if (wrapped.text != now) {
    data->DeleteChars(0, data->BufTextLen);
    data->InsertChars(0, wrapped.text.data(), wrapped.text.data() + wrapped.text.size());
  }
  data->CursorPos = static_cast<int>(wrapped_position(u_cursor, wrapped.soft));
  data->SelectionStart = static_cast<int>(wrapped_position(u_start, wrapped.soft));
  data->SelectionEnd = static_cast<int>(wrapped_position(u_end, wrapped.soft));
  state.shown = std::move(wrapped.text);
  state.soft = std::move(wrapped.soft);
  *edit.draft = shell::real_text(plain);
}

// The box holds its own copy of the text while it is edited, so a sent draft is emptied inside
// it.
int draft_callback(ImGuiInputTextCallbackData* data) {
  auto* edit = static_cast<DraftEdit*>(data->UserData);
  switch (data->EventFlag) {
    case ImGuiInputTextFlags_CallbackCharFilter:
      if (data->EventChar == '\n' && !ImGui::GetIO().KeyShift) {
        edit->enter = true;
        return 1;
      }
      // A character beyond the toolkit's, typed: its stand-in.
      data->EventChar =
          static_cast<ImWchar>(shell::typed_stand_in(ImGui::GetCurrentContext(), data->EventChar));
      return 0;
    case ImGuiInputTextFlags_CallbackAlways:
      follow_edit(data, *edit);
      if (edit->enter && !edit->sent) {
        edit->sent = (*edit->take)(*edit->draft);
        if (edit->sent) {
          data->DeleteChars(0, data->BufTextLen);
          edit->draft->clear();
          edit->state->shown.clear();
          edit->state->soft.clear();
        }
      }
      return 0;
    case ImGuiInputTextFlags_CallbackResize:
      edit->buffer->resize(static_cast<std::size_t>(data->BufTextLen));
      data->Buf = edit->buffer->data();
      return 0;
    default:
      return 0;
  }
}

}  // namespace

MessageBox message_box(const char* id, std::string& draft, ImVec2 size, const std::string& hint,
                       const TakeDraft& take) {
  const ImGuiStyle& style = ImGui::GetStyle();
  const ImGuiID box_id = ImGui::GetID(id);
  BoxState& state = box_states()[{ImGui::GetCurrentContext(), box_id}];
  // Room for the scroll bar the box shows once it is full, so that the text never moves under it.
  const float width = std::max(1.0F, size.x - 2.0F * style.FramePadding.x - style.ScrollbarSize);
  // While the box is edited it shows its own copy, which the callback keeps wrapped; otherwise
  // the draft, wrapped again (the width or the font's glyphs may have changed).
  if (ImGui::GetActiveID() != box_id) {
    WrappedDraft wrapped = wrap_draft(shell::toolkit_text(draft), width, current_font_advance());
    state.shown = std::move(wrapped.text);
    state.soft = std::move(wrapped.soft);
  }
  std::string buffer = state.shown;
  shell::note_glyphs(buffer);
  DraftEdit edit{&draft, &buffer, &state, &take, width, false, std::nullopt};
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::InputTextMultiline(id, buffer.data(), buffer.capacity() + 1, size,
                            ImGuiInputTextFlags_CallbackResize |
                                ImGuiInputTextFlags_CallbackCharFilter |
                                ImGuiInputTextFlags_CallbackAlways,
                            draft_callback, &edit);
  // Ctrl+Enter sends as well: the toolkit leaves the box on it instead of passing a line feed.
  if (!edit.sent && ImGui::IsItemDeactivated() && ImGui::GetIO().KeyCtrl &&
      ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false)) {
    edit.sent = take(draft);
    if (edit.sent) draft.clear();
  }
  MessageBox out{std::move(edit.sent), ImGui::IsItemActive()};
  out.lines =
      1 + static_cast<std::size_t>(std::count(state.shown.begin(), state.shown.end(), '\n'));
  if (draft.empty() && !out.active) {
    // The toolkit's multi-line box has no hint of its own.
    ImGui::GetWindowDrawList()->AddText(
        ImVec2(at.x + style.FramePadding.x, at.y + style.FramePadding.y),
        ImGui::GetColorU32(ImGuiCol_TextDisabled), hint.c_str());
  }
  return out;
}

}  // namespace zorvik::gui::chat
