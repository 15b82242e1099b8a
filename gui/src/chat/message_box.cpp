#include "zorvik/gui/chat/message_box.hpp"

namespace zorvik::gui::chat {
namespace {

struct DraftEdit {
  std::string* draft;
  const TakeDraft* take;
  bool enter = false;
  std::optional<std::string> sent;
};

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
      return 0;
    case ImGuiInputTextFlags_CallbackAlways:
      if (edit->enter && !edit->sent) {
        edit->sent =
            (*edit->take)(std::string_view(data->Buf, static_cast<std::size_t>(data->BufTextLen)));
        if (edit->sent) data->DeleteChars(0, data->BufTextLen);
      }
      return 0;
    case ImGuiInputTextFlags_CallbackResize:
      edit->draft->resize(static_cast<std::size_t>(data->BufTextLen));
      data->Buf = edit->draft->data();
      return 0;
    default:
      return 0;
  }
}

}  // namespace

MessageBox message_box(const char* id, std::string& draft, ImVec2 size, const std::string& hint,
                       const TakeDraft& take) {
  DraftEdit edit{&draft, &take, false, std::nullopt};
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::InputTextMultiline(id, draft.data(), draft.capacity() + 1, size,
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
  if (draft.empty() && !out.active) {
    // The toolkit's multi-line box has no hint of its own.
    const ImGuiStyle& style = ImGui::GetStyle();
    ImGui::GetWindowDrawList()->AddText(
        ImVec2(at.x + style.FramePadding.x, at.y + style.FramePadding.y),
        ImGui::GetColorU32(ImGuiCol_TextDisabled), hint.c_str());
  }
  return out;
}

}  // namespace zorvik::gui::chat
