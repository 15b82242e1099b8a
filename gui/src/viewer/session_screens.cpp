#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "zorvik/gui/shell/root_area.hpp"
#include "zorvik/gui/theme.hpp"
#include "zorvik/gui/tweaks_lookup.hpp"
#include "zorvik/gui/viewer/session_window.hpp"
#include "zorvik/gui/widgets/menu_widgets.hpp"
#include "zorvik/gui/widgets/widget_record.hpp"

namespace zorvik::gui::viewer {

namespace {

using namespace std::chrono_literals;
constexpr float kCardWidth = 320.0F;

float round_32nds(float v) {
  return std::round(v * 32.0F) / 32.0F;
}

ImFont* heading_font(shell::GuiContext& ctx, float size) {
  return ctx.font(shell::FontId{size, shell::FontFamily::named(theme::kHeadingsFamily)});
}

// One line centred across the area at the cursor's height.
void centred_label(shell::GuiContext& ctx, const Rect& area, const std::string& text,
                   std::optional<shell::Colour> colour = std::nullopt, ImFont* font = nullptr) {
  if (font) ImGui::PushFont(font);
  const float width = widgets::label_width(ctx, text);
  ImGui::SetCursorScreenPos(ImVec2(area.min_x + std::max((area.width() - width) / 2.0F, 0.0F),
                                   ImGui::GetCursorScreenPos().y));
  widgets::label(ctx, text, colour);
  if (font) ImGui::PopFont();
}

void space_from_top(const Rect& area, float space) {
  ImGui::SetCursorScreenPos(ImVec2(area.min_x, area.min_y + round_32nds(space)));
}

// UTF-8 of the characters typed this frame.
std::string typed_characters() {
  std::string out;
  for (ImWchar c : ImGui::GetIO().InputQueueCharacters) {
    if (c < 0x20 || c == 0x7F) continue;
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

}  // namespace

void SessionWindow::password_prompt(shell::GuiContext& ctx, const Rect& area,
                                    const std::string& message, bool failure) {
  const Tweaks& doc = *tweaks::current();
  const Palette& light = doc.light;
  const float margin = doc.cards.margin;
  const float radius = doc.cards.corner_radius;
  const float top = std::max(area.height() / 2.0F - 90.0F, 10.0F);
  const float left =
      round_32nds(area.min_x + std::max((area.width() - kCardWidth - 2.0F * margin) / 2.0F, 0.0F));
  const ImVec2 origin(left + margin, area.min_y + round_32nds(top) + margin);

  ImDrawList* draw = ImGui::GetWindowDrawList();
  draw->ChannelsSplit(2);
  draw->ChannelsSetCurrent(1);
  // The light palette and fixed inks, whatever the theme.
  ImGui::PushStyleColor(ImGuiCol_Text, shell::to_imgui_colour(doc.colors.ink_900));
  ImGui::PushStyleColor(ImGuiCol_TextDisabled, shell::to_imgui_colour(doc.colors.ink_500));
  ImGui::PushStyleColor(ImGuiCol_FrameBg, shell::to_imgui_colour(light.bg));
  ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, shell::to_imgui_colour(light.bg));
  ImGui::PushStyleColor(ImGuiCol_FrameBgActive, shell::to_imgui_colour(light.bg));
  ImGui::PushStyleColor(ImGuiCol_Border, shell::to_imgui_colour(light.line));
  ImGui::PushStyleColor(ImGuiCol_Button, shell::to_imgui_colour(light.bg));
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, shell::to_imgui_colour(light.line));
  ImGui::PushStyleColor(ImGuiCol_ButtonActive, shell::to_imgui_colour(light.line));
  ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1.0F);
  ImGui::SetCursorScreenPos(origin);
  ImGui::BeginGroup();
  ImGui::PushTextWrapPos(origin.x + kCardWidth - ImGui::GetWindowPos().x);

  ImGui::PushFont(heading_font(ctx, 18.0F));
  widgets::label(ctx, tweaks::text("Authentication"), doc.colors.ink_900);
  ImGui::PopFont();
  // Asking for the password is the normal first step; only a failure is drawn as one.
  if (!message.empty()) widgets::label(ctx, message, failure ? doc.colors.danger : light.muted);
  widgets::label(ctx,
                 fill_placeholders("Enter the password shown on {}.", target_text(request_.route)),
                 doc.colors.ink_500);

  if (focus_password_) {
    ImGui::SetKeyboardFocusHere();
    focus_password_ = false;
  }
  // Typing that comes before the field has the keyboard (the prompt has just appeared) is kept
  // and put into the field once it has.
  if (!password_active_) early_password_ += typed_characters();
  char buffer[512] = {};
  std::strncpy(buffer, password_input_.c_str(), sizeof buffer - 1);
  ImGui::PushItemWidth(kCardWidth);
  const bool entered = ImGui::InputTextWithHint(
      "##password", tweaks::text("Password").c_str(), buffer, sizeof buffer,
      ImGuiInputTextFlags_Password | ImGuiInputTextFlags_EnterReturnsTrue |
          ImGuiInputTextFlags_CallbackAlways,
      [](ImGuiInputTextCallbackData* data) {
        auto* early = static_cast<std::string*>(data->UserData);
        if (!early->empty()) {
          data->InsertChars(data->CursorPos, early->c_str());
          early->clear();
        }
        return 0;
      },
      &early_password_);
  ImGui::PopItemWidth();
  const bool active = ImGui::IsItemActive();
  // Masked: the record holds no character of it.
  widgets::record_last_item("field", tweaks::text("Password"), {}, active);
  password_active_ = active;
  password_input_ = buffer;
  std::memset(buffer, 0, sizeof buffer);

  // The buttons.
  ImGui::Spacing();
  bool log_on = entered;
  if (theme::primary_button(ctx, tweaks::text("Log on"))) log_on = true;
  widgets::record_last_item("button", tweaks::text("Log on"));
  ImGui::SameLine();
  const bool cancel = widgets::button(ctx, tweaks::text("Cancel"));
  // The content is exactly as wide as the card's inside.
  ImGui::Dummy(ImVec2(kCardWidth, 0.0F));
  ImGui::PopTextWrapPos();
  ImGui::EndGroup();
  ImGui::PopStyleVar();
  ImGui::PopStyleColor(9);

  const ImVec2 min = ImGui::GetItemRectMin();
  const ImVec2 max(min.x + kCardWidth, ImGui::GetItemRectMax().y);
  const ImVec2 card_min(min.x - margin, min.y - margin), card_max(max.x + margin, max.y + margin);
  draw->ChannelsSetCurrent(0);
  draw->AddRectFilled(card_min, card_max, shell::to_imgui_colour(light.card), radius);
  draw->AddRect(card_min, card_max, shell::to_imgui_colour(light.line), radius, 0,
                doc.cards.border_width);
  draw->ChannelsMerge();
  if (auto* record = widgets::FrameRecord::current()) {
    widgets::WidgetRecord card;
    card.id = "password-card";
    card.kind = "card";
    card.rect = card.interact = widgets::Box{card_min.x, card_min.y, card_max.x, card_max.y};
    card.layer = widgets::Layer::Background;
    record->add(std::move(card));
  }
  if (log_on) confirm_password();
  if (cancel) close();
}

void SessionWindow::connecting_screen(shell::GuiContext& ctx, const Rect& area) {
  space_from_top(area, area.height() / 2.0F - 30.0F);
  const std::string text = fmt::format("Connecting to {}…", target_text(request_.route));
  const float width =
      widgets::spinner_width() + ImGui::GetStyle().ItemSpacing.x + widgets::label_width(ctx, text);
  ImGui::SetCursorScreenPos(ImVec2(area.min_x + std::max((area.width() - width) / 2.0F, 0.0F),
                                   ImGui::GetCursorScreenPos().y));
  widgets::spinner(ctx);
  ImGui::SameLine();
  widgets::label(ctx, text, shell::Colour{0xFF, 0xFF, 0xFF, 0xFF});
}

void SessionWindow::first_frame_wait_screen(shell::GuiContext& ctx, const Rect& area) {
  const std::string text = tweaks::text("Waiting for the first frame…");
  space_from_top(area, (area.height() - ImGui::GetTextLineHeight()) / 2.0F);
  centred_label(ctx, area, text);
}

void SessionWindow::signed_in_screen(shell::GuiContext& ctx, const Rect& area) {
  const Tweaks& doc = *tweaks::current();
  space_from_top(area, area.height() / 2.0F - 40.0F);
  centred_label(ctx, area, tweaks::text("Signed in"), std::nullopt, heading_font(ctx, 20.0F));
  centred_label(ctx, area, tweaks::text("Connecting to the desktop…"), doc.colors.mint_100);
  ImGui::SetCursorScreenPos(ImVec2(area.min_x + (area.width() - widgets::spinner_width()) / 2.0F,
                                   ImGui::GetCursorScreenPos().y));
  widgets::spinner(ctx);
}

void SessionWindow::session_ended_screen(shell::GuiContext& ctx, const Rect& area) {
  const Tweaks& doc = *tweaks::current();
  space_from_top(area, area.height() / 2.0F - 40.0F);
  centred_label(ctx, area, tweaks::text("Session ended"), std::nullopt, heading_font(ctx, 20.0F));
  if (!state_.reason.empty()) centred_label(ctx, area, state_.reason, doc.colors.offline);
  const std::string reconnect = tweaks::text("Reconnect");
  const float width =
      ImGui::CalcTextSize(reconnect.c_str()).x + 2.0F * ctx.style().button_padding.x;
  ImGui::SetCursorScreenPos(ImVec2(area.min_x + std::max((area.width() - width) / 2.0F, 0.0F),
                                   ImGui::GetCursorScreenPos().y));
  if (theme::primary_button(ctx, reconnect)) pending_reconnect_ = request_;
  widgets::record_last_item("button", reconnect);
}

void SessionWindow::closed_window_screen(shell::GuiContext& ctx) {
  const Tweaks& doc = *tweaks::current();
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  shell::RootArea root("##closed", IM_COL32(0x0D, 0x1A, 0x15, 0xFF));
  const Rect area{viewport->Pos.x, viewport->Pos.y, viewport->Pos.x + viewport->Size.x,
                  viewport->Pos.y + viewport->Size.y};
  space_from_top(area, area.height() / 2.0F - 30.0F);
  centred_label(ctx, area, tweaks::text("Session ended"), std::nullopt, heading_font(ctx, 20.0F));
  centred_label(ctx, area,
                tweaks::text("This window closes as soon as the main Zorvik window is visible."),
                doc.colors.sidebar_text);
}

void SessionWindow::clipboard_wait_overlay(shell::GuiContext& ctx) {
  if (!session_.shared) return;
  // Copied out; the lock is not held while drawing.
  const std::optional<zk::client::ClipboardProgress> busy =
      session_.shared->clipboard_state.get().progress;
  if (!busy) return;
  ctx.request_repaint_after(100ms);
  if (!clipboard_wait_shown(*busy, clock())) return;
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(
      ImVec2(viewport->Pos.x + viewport->Size.x / 2.0F, viewport->Pos.y + viewport->Size.y / 2.0F),
      ImGuiCond_Always, ImVec2(0.5F, 0.5F));
  ImGui::SetNextWindowFocus();
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(16.0F, 16.0F));
  ImGui::Begin(fmt::format("clip-busy##{}", number_).c_str(), nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize |
                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove);
  ImGui::PopStyleVar();
  widgets::spinner(ctx);
  ImGui::SameLine();
  widgets::label(ctx, fill_placeholders("{}…", busy->label));
  if (busy->total != 0) {
    const float fraction = std::min(1.0F, static_cast<float>(static_cast<double>(busy->done) /
                                                             static_cast<double>(busy->total)));
    const std::string amount = clipboard_amount_text(busy->done, busy->total);
    ImGui::ProgressBar(fraction, ImVec2(260.0F, 0.0F), amount.c_str());
    widgets::record_last_item("progress", {}, amount);
  }
  widgets::label(ctx, tweaks::text("The mouse and keyboard wait until it is there."));
  ImGui::End();
}

}  // namespace zorvik::gui::viewer
