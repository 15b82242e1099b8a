// The share screen's second card while someone is connected: who, with "Disconnect", and a
// small chat with them.
#include <imgui.h>

#include <GLFW/glfw3.h>

#include <algorithm>

#include "layout.hpp"
#include "zk/base/unicode_space.hpp"
#include "zorvik/gui/support/support_app.hpp"
#include "zorvik/gui/theme.hpp"
#include "zorvik/gui/tweaks_lookup.hpp"
#include "zorvik/gui/widgets/symbols.hpp"

namespace zorvik::gui::support {

namespace {

constexpr std::size_t kChatLinesShown = 8;

// Enter pressed in this frame, by the window's own events when it has them.
bool enter_in_frame(shell::GuiContext& ctx) {
  if (shell::WindowFrame* window = ctx.window()) {
    std::vector<shell::InputEvent> events = window->events();
    if (consume_plain_enter(events)) return true;
  }
  return ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false) ||
         ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter), false);
}

void chat_lines(shell::GuiContext& ctx, const Palette& palette, const ShareState& share) {
  ImFont* small = ctx.font(shell::TextStyle::Small);
  const std::size_t first =
      share.chat.size() > kChatLinesShown ? share.chat.size() - kChatLinesShown : 0;
  for (std::size_t i = first; i < share.chat.size(); ++i) {
    const host::ChatLine& line = share.chat[i];
    if (line.note) {
      layout::text(small, line.text, &palette.muted);
    } else {
      layout::text(small, fill_placeholders("{}: {}", line.mine ? std::string("You") : line.peer,
                                            line.text));
    }
  }
}

// The whole draft goes to everyone listed, and shows once here.
void chat_box(shell::GuiContext& ctx, const host::HostStatus& status, ShareState& share,
              float width) {
  char buffer[4096] = {};
  share.draft.copy(buffer, sizeof buffer - 1);
  ImGui::SetNextItemWidth(std::max(40.0F, width - 70.0F));
  const std::string hint = tweaks::text("Message the person helping you");
  // Enter sends; leaving the field otherwise does not.
  const bool entered = ImGui::InputTextWithHint("##chat-draft", hint.c_str(), buffer, sizeof buffer,
                                                ImGuiInputTextFlags_EnterReturnsTrue) ||
                       (ImGui::IsItemDeactivated() && enter_in_frame(ctx));
  share.draft = buffer;
  ImGui::SameLine();
  const bool clicked = layout::button(ctx, tweaks::text("Send"));
  if (!entered && !clicked) return;
  if (zk::base::trim_unicode_space(share.draft).empty()) return;
  std::string text = std::exchange(share.draft, std::string());
  if (status.sessions.empty()) return;
  for (const host::SessionSummary& session : status.sessions)
    share.host->send_chat(session.id, text);
  share.chat.push_back(host::ChatLine{0, 0, "", std::move(text), true, std::nullopt, false});
}

}  // namespace

std::optional<std::uint64_t> connected_card(shell::GuiContext& ctx, const Palette& palette,
                                            const host::HostStatus& status, ShareState& share,
                                            float width) {
  layout::text(layout::strong_font(ctx, ctx.style().text_styles[shell::TextStyle::Body].size),
               tweaks::text("Your computer is being connected to"));
  layout::text(ctx.font(shell::TextStyle::Small),
               tweaks::text("The session bar at the top of the screen has these too, with "
                            "drawing and the chat."),
               &palette.muted);
  std::optional<std::uint64_t> disconnect;
  const float left = ImGui::GetCursorScreenPos().x;
  for (const host::SessionSummary& session : status.sessions) {
    ImGui::PushID(static_cast<int>(session.id));
    ImGui::AlignTextToFramePadding();
    theme::status_dot(ctx, true);
    ImGui::SameLine();
    ImGui::TextUnformatted(widgets::display_text(session.peer).c_str());
    ImGui::SameLine();
    const std::string label = tweaks::text("Disconnect");
    ImGui::PushFont(ctx.font(shell::TextStyle::Button));
    const float button_width =
        ImGui::CalcTextSize(label.c_str()).x + 2.0F * ImGui::GetStyle().FramePadding.x;
    ImGui::PopFont();
    ImGui::SetCursorScreenPos(ImVec2(left + width - button_width, ImGui::GetCursorScreenPos().y));
    if (theme::danger_button(ctx, label)) disconnect = session.id;
    ImGui::PopID();
  }
  // The toolkit's separator spans the whole panel; this one stays inside the card.
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::GetWindowDrawList()->AddLine(ImVec2(at.x, at.y + 0.5F), ImVec2(at.x + width, at.y + 0.5F),
                                      ImGui::GetColorU32(ImGuiCol_Separator));
  ImGui::Dummy(ImVec2(width, 1.0F));
  chat_lines(ctx, palette, share);
  chat_box(ctx, status, share, width);
  return disconnect;
}

}  // namespace zorvik::gui::support
