// The support window's three screens: choose, connect and share.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstring>

#include "layout.hpp"
#include "zorvik/gui/support/connect_target.hpp"
#include "zorvik/gui/support/support_app.hpp"
#include "zorvik/gui/theme.hpp"
#include "zorvik/gui/tweaks_lookup.hpp"

namespace zorvik::gui::support {

namespace {

const Palette& palette_of(bool dark) {
  const Tweaks& doc = *tweaks::current();
  return dark ? doc.dark : doc.light;
}

void title(shell::GuiContext& ctx, const std::string& text, float size) {
  layout::text(layout::strong_font(ctx, size), text);
}

void choose_screen(SupportApp& app, shell::GuiContext& ctx) {
  const Palette& palette = palette_of(app.dark);
  layout::space(8.0F);
  title(ctx, tweaks::text("What would you like to do?"), layout::kChooseTitlePoints);
  layout::muted(ctx, palette,
                tweaks::text("Choose one. Both people need Zorvik Support (or Zorvik) open."));
  if (app.settings_error) {
    const Colour danger = tweaks::current()->colors.danger;
    layout::text(ctx.font(shell::TextStyle::Body), *app.settings_error, &danger);
  }
  layout::space(16.0F);
  if (choice_card(ctx, app.dark, tweaks::text("\xF0\x9F\x96\xA5"),
                  tweaks::text("I am connecting to another computer"),
                  tweaks::text("You are helping someone: you need the ID and password shown on "
                               "their screen."))) {
    app.screen = SupportScreen::Connect;
  }
  layout::space(12.0F);
  if (choice_card(ctx, app.dark, tweaks::text("\xF0\x9F\x99\x8B"),
                  tweaks::text("My computer is being connected to"),
                  tweaks::text("Someone is helping you: give them the ID and password shown on "
                               "the next screen."))) {
    app.start_sharing(ctx);
  }
}

void connect_card(SupportApp& app, shell::GuiContext& ctx, float width) {
  const Palette& palette = palette_of(app.dark);
  layout::muted(ctx, palette, tweaks::text("Their ID"));
  char buffer[256] = {};
  std::strncpy(buffer, app.typed_id.c_str(), sizeof buffer - 1);
  ImGui::PushFont(ctx.font(shell::TextStyle::Heading));
  ImGui::SetNextItemWidth(width);
  const std::string hint = tweaks::text(kConnectTargetHint);
  // Enter leaves the box and opens the session; Tab leaves it and opens nothing.
  const bool entered = ImGui::InputTextWithHint("##their-id", hint.c_str(), buffer, sizeof buffer,
                                                ImGuiInputTextFlags_EnterReturnsTrue);
  ImGui::PopFont();
  app.typed_id = buffer;
  layout::space(8.0F);
  const std::string remote = tweaks::text("Remote control");
  if (ImGui::Selectable(remote.c_str(), app.connect_kind == ConnectKind::RemoteControl, 0,
                        ImVec2(ImGui::CalcTextSize(remote.c_str()).x, 0))) {
    app.connect_kind = ConnectKind::RemoteControl;
  }
  ImGui::SameLine();
  const std::string files = tweaks::text("File transfer");
  if (ImGui::Selectable(files.c_str(), app.connect_kind == ConnectKind::FileTransfer, 0,
                        ImVec2(ImGui::CalcTextSize(files.c_str()).x, 0))) {
    app.connect_kind = ConnectKind::FileTransfer;
  }
  layout::space(10.0F);
  const Buttons& b = tweaks::current()->buttons;
  ImGui::PushFont(ctx.font(shell::TextStyle::Button));
  ImGui::PushStyleColor(ImGuiCol_Button, shell::to_imgui_colour(b.primary_fill));
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, shell::to_imgui_colour(b.primary_outline));
  ImGui::PushStyleColor(ImGuiCol_ButtonActive, shell::to_imgui_colour(b.primary_outline));
  ImGui::PushStyleColor(ImGuiCol_Text, shell::to_imgui_colour(b.primary_text));
  ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, b.corner_radius);
  const bool connect =
      ImGui::Button(tweaks::text("Connect").c_str(), ImVec2(width, b.connect_height));
  ImGui::PopStyleVar();
  ImGui::PopStyleColor(4);
  ImGui::PopFont();
  layout::muted(ctx, palette, tweaks::text("You will be asked for their password next."));
  if (connect || entered) app.open_session_for_id(ctx);
}

void connect_screen(SupportApp& app, shell::GuiContext& ctx) {
  const Palette& palette = palette_of(app.dark);
  if (layout::link(ctx, "Back")) app.screen = SupportScreen::Choose;
  layout::space(6.0F);
  title(ctx, tweaks::text("Connect to another computer"), layout::kScreenTitlePoints);
  layout::muted(ctx, palette,
                tweaks::text("Ask the person you are helping to open Zorvik Support, choose \"My "
                             "computer is being connected to\", and tell you the ID and "
                             "password."));
  layout::space(14.0F);
  layout::Card card(ctx, palette, palette.card, 460.0F);
  connect_card(app, ctx, card.width());
}

void share_screen(SupportApp& app, shell::GuiContext& ctx) {
  const Palette& palette = palette_of(app.dark);
  if (layout::link(ctx, "Stop sharing")) {
    app.stop_sharing();
    app.screen = SupportScreen::Choose;
    return;
  }
  layout::space(6.0F);
  title(ctx, tweaks::text("Let someone connect to this computer"), layout::kScreenTitlePoints);
  layout::muted(
      ctx, palette,
      tweaks::text("Give these to the person helping you, and only to someone you trust."));
  layout::space(14.0F);
  if (app.share_error) {
    const Colour danger = tweaks::current()->colors.danger;
    layout::text(
        ctx.font(shell::TextStyle::Body),
        fill_placeholders(tweaks::text("This computer cannot be shared: {}"), *app.share_error),
        &danger);
    return;
  }
  if (!app.share) return;
  const host::HostStatus status = app.share->host->status();
  ShareCardView view{status, *app.share};
  {
    layout::Card card(ctx, palette, palette.card, 460.0F);
    share_card(ctx, palette, view, card.width());
  }
  layout::space(6.0F);
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 460.0F + 2.0F * tweaks::current()->cards.margin);
  layout::muted(ctx, palette,
                tweaks::text("While connected they can see and control this computer. The "
                             "password changes every time Zorvik Support starts, and nobody can "
                             "connect once you stop sharing or close this window."));
  ImGui::PopTextWrapPos();
  std::optional<std::uint64_t> disconnect;
  if (!status.sessions.empty()) {
    layout::space(12.0F);
    {
      layout::Card card(ctx, palette, palette.accent_soft, 460.0F);
      disconnect = connected_card(ctx, palette, status, *app.share, card.width());
    }
    // Below the fold at the window's first size: brought into view once when the first person
    // connects, and left where the person scrolls it after that.
    if (!app.share->connected_card_shown) {
      ImGui::SetScrollHereY(1.0F);
      app.share->connected_card_shown = true;
    }
  } else {
    app.share->connected_card_shown = false;
  }
  if (disconnect) app.share->host->disconnect(*disconnect);
  if (view.try_again) app.start_relay_registration(ctx);
  ctx.request_repaint_after(std::chrono::seconds(1));
}

}  // namespace

bool choice_card(shell::GuiContext& ctx, bool dark, const std::string& icon,
                 const std::string& title_text, const std::string& description) {
  const Palette& palette = palette_of(dark);
  ImGui::PushID(title_text.c_str());
  layout::Card card(ctx, palette, palette.card, 560.0F);
  choice_card_content(ctx, icon, title_text, description, palette.muted);
  card.end();
  const ImRect rect(card.min(), card.max());
  const ImGuiID id = ImGui::GetID("##choice");
  ImGui::ItemAdd(rect, id);
  bool hovered = false, held = false;
  const bool clicked = ImGui::ButtonBehavior(rect, id, &hovered, &held);
  if (hovered) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    ImGui::GetWindowDrawList()->AddRect(rect.Min, rect.Max,
                                        shell::to_imgui_colour(tweaks::current()->colors.mint_500),
                                        10.0F, 0, 2.0F);
  }
  ImGui::PopID();
  return clicked;
}

void support_screen_router(SupportApp& app, shell::GuiContext& ctx) {
  switch (app.screen) {
    case SupportScreen::Choose:
      choose_screen(app, ctx);
      break;
    case SupportScreen::Connect:
      connect_screen(app, ctx);
      break;
    case SupportScreen::Share:
      share_screen(app, ctx);
      break;
  }
}

}  // namespace zorvik::gui::support
