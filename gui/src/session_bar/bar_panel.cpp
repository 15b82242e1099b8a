#include "zorvik/gui/session_bar/bar_panel.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

#include "fmt/format.h"
#include "zk/base/log.hpp"
#include "zk/net/handshake_peer_name.hpp"
#include "zorvik/gui/draw/draw_widgets.hpp"
#include "zorvik/gui/session_bar/session_bar_app.hpp"
#include "zorvik/gui/theme.hpp"
#include "zorvik/gui/tweaks_lookup.hpp"
#include "zorvik/gui/widgets/menu_widgets.hpp"
#include "zorvik/gui/widgets/symbols.hpp"

namespace zorvik::gui::session_bar {

namespace {

constexpr std::string_view kTarget = "zorvik::gui::session_bar";

ImU32 colour(const zk::base::Colour& c) {
  return shell::to_imgui_colour(c);
}

void separator() {
  ImGui::SameLine();
  ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
  ImGui::SameLine();
}

// A plain button, drawn as selected (filled with the accent and framed) when `selected`; its
// label's symbols drawn from the symbols font.
bool toggle_button(shell::GuiContext& ctx, const std::string& label, bool selected) {
  const std::string drawn = widgets::display_text(label);
  std::optional<widgets::SymbolsFont> symbols;
  if (drawn != label) symbols.emplace(ctx, shell::TextStyle::Button);
  int colours = 0;
  if (selected) {
    const ToggleLook look = toggle_look(*tweaks::current(), ctx.style().visuals, true);
    for (ImGuiCol c : {ImGuiCol_Button, ImGuiCol_ButtonHovered, ImGuiCol_ButtonActive}) {
      ImGui::PushStyleColor(c, shell::to_imgui_colour(look.fill));
      ++colours;
    }
    ImGui::PushStyleColor(ImGuiCol_Text, shell::to_imgui_colour(look.text));
    ImGui::PushStyleColor(ImGuiCol_Border, shell::to_imgui_colour(look.frame));
    colours += 2;
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1.0F);
  }
  const bool clicked = ImGui::Button(drawn.c_str());
  if (selected) ImGui::PopStyleVar();
  ImGui::PopStyleColor(colours);
  return clicked;
}

void grip(shell::GuiContext& ctx) {
  const Tweaks& doc = *tweaks::current();
  const ImVec2 at = ImGui::GetCursorScreenPos();
  // Senses hovering only: presses reach the bar's drag zone underneath.
  ImGui::Dummy(ImVec2(10, 20));
  if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  const float x = std::round((at.x + 5) * 32) / 32;
  const float y = std::round((at.y + 10) * 32) / 32;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  for (float dy : {-5.0F, 0.0F, 5.0F}) {
    for (float dx : {-2.5F, 2.5F})
      dl->AddCircleFilled(ImVec2(x + dx, y + dy), 1.4F, colour(doc.colors.sidebar_text), 8);
  }
  (void)ctx;
}

void chevron(ImVec2 centre, bool up) {
  const float d = up ? 1.0F : -1.0F;
  const ImVec2 points[3] = {ImVec2(centre.x - 5, centre.y + 3 * d),
                            ImVec2(centre.x, centre.y - 3 * d),
                            ImVec2(centre.x + 5, centre.y + 3 * d)};
  ImGui::GetWindowDrawList()->AddPolyline(points, 3, IM_COL32_WHITE, 0, 2.0F);
}

}  // namespace

ToggleLook toggle_look(const Tweaks& doc, const shell::Visuals& visuals, bool selected) {
  if (selected) return {doc.colors.mint_600, doc.buttons.primary_text, doc.colors.mint_500};
  return {visuals.inactive.weak_bg_fill,
          visuals.override_text_color.value_or(visuals.noninteractive.fg_stroke.colour),
          visuals.inactive.bg_stroke.colour};
}

void bar_drawing_items(shell::GuiContext& ctx, SessionBarApp& bar,
                       const zk::client::annotate::Board& board) {
  draw::DrawState& tools = bar.state().draw;
  // Without a compositor the overlays could not show what is drawn here.
  const bool possible = bar.drawing_possible();
  (void)draw::draw_toggle_button(ctx, tools, possible, draw::kNoCompositorText, kDrawingKeysText);
  bar.record_widget("draw-toggle");
  ImGui::SameLine();
  std::vector<zk::proto::Annotate> ops;
  {
    ImGui::PushID("draw-menu");
    ImGui::BeginDisabled(!possible);
    const std::string hover = possible
                                  ? tweaks::text("Drawing tools: pen, shapes, text, notes, eraser")
                                  : tweaks::text(draw::kNoCompositorText);
    if (widgets::MenuButton menu{ctx, tweaks::text("Draw"), hover}) {
      // The person here may erase and clear anyone's marks.
      ops = draw::draw_menu(ctx, tools, board, "", draw::DrawRights{});
    }
    bar.record_widget(tweaks::text("Draw"));
    ImGui::EndDisabled();
    ImGui::PopID();
  }
  if (!ops.empty()) bar.send_drawing(std::move(ops));
}

void bar_people_row(shell::GuiContext& ctx, const host::HostStatus& status, SessionBarApp& bar,
                    const zk::client::annotate::Board& board, std::size_t unread) {
  const Tweaks& doc = *tweaks::current();
  BarState& state = bar.state();
  grip(ctx);
  ImGui::SameLine();
  ImGui::AlignTextToFramePadding();
  ImGui::PushFont(ctx.font(shell::TextStyle::Button));
  ImGui::TextColored(shell::to_imgui_vec4(doc.colors.mint_500), "%s",
                     tweaks::text("Zorvik").c_str());
  ImGui::PopFont();
  separator();
  for (const auto& session : status.sessions) {
    ImGui::PushID(static_cast<int>(session.id & 0x7FFFFFFF));
    ImGui::PushID(static_cast<int>(session.id >> 31));
    const Role role = role_of(session.level);
    // The dot's cell is 10 points tall: lowered in a group of its own to the middle of the
    // row, while the items after it keep the row's top.
    ImGui::BeginGroup();
    ImGui::Dummy(ImVec2(0, std::max(0.0F, (ImGui::GetFrameHeight() - 10.0F) / 2 - 3.0F)));
    theme::status_dot(ctx, true);
    ImGui::EndGroup();
    ImGui::SameLine();
    ImGui::AlignTextToFramePadding();
    const std::string label =
        fmt::format("{} {}", shown_name(session.peer, 32), tweaks::text(role.text));
    ImGui::TextColored(ImVec4(1, 1, 1, 1), "%s", label.c_str());
    bar.record_widget(label);
    if (role.in_control) {
      ImGui::SameLine();
      const std::string take = tweaks::text("Take back control");
      if (theme::primary_button(ctx, take)) {
        bar.send_command(fmt::format("bar-control {} off", session.id));
      }
      bar.record_widget(take);
    } else if (!role.files_only) {
      ImGui::SameLine();
      const std::string give = tweaks::text("Give control");
      if (ImGui::Button(give.c_str()))
        bar.send_command(fmt::format("bar-control {} on", session.id));
      bar.record_widget(give);
    }
    if (!role.files_only && !status.clipboard_fixed) {
      ImGui::SameLine();
      const std::string clip =
          tweaks::text(session.clipboard ? "📋 Clipboard shared" : "📋 Share clipboard");
      if (toggle_button(ctx, clip, session.clipboard)) {
        bar.send_command(
            fmt::format("bar-clipboard {} {}", session.id, session.clipboard ? "off" : "on"));
      }
      bar.record_widget(clip);
    }
    ImGui::SameLine();
    const std::string disconnect = tweaks::text("Disconnect");
    if (theme::danger_button(ctx, disconnect)) {
      bar.send_command(fmt::format("disconnect {}", session.id));
    }
    bar.record_widget(disconnect);
    separator();
    ImGui::PopID();
    ImGui::PopID();
  }
  bar_drawing_items(ctx, bar, board);
  separator();
  const std::string chat =
      unread > 0 ? fill_placeholders(tweaks::text("💬 Chat ({})"), std::to_string(unread))
                 : tweaks::text("💬 Chat");
  const bool pulse = unread > 0;
  if (pulse) {
    const auto base = ctx.style().visuals.inactive.weak_bg_fill;
    ImGui::PushStyleColor(ImGuiCol_Button,
                          shell::to_imgui_colour(theme::pulse_color(ctx, base, doc.colors.alert)));
  }
  if (toggle_button(ctx, chat, state.chat_open)) state.chat_open = !state.chat_open;
  if (pulse) ImGui::PopStyleColor();
  bar.record_widget(chat);
  ImGui::SameLine();
  const float height = std::max(22.0F, ImGui::GetFrameHeight());
  if (ImGui::Button("##fold", ImVec2(28, height))) {
    state.unfolded = false;
    state.fold_at.reset();
  }
  bar.record_widget("fold");
  const ImVec2 lo = ImGui::GetItemRectMin(), hi = ImGui::GetItemRectMax();
  chevron(ImVec2((lo.x + hi.x) / 2, (lo.y + hi.y) / 2), true);
}

void bar_question_row(shell::GuiContext& ctx, const host::ControlQuestion& question,
                      SessionBarApp& bar) {
  BarState& state = bar.state();
  const auto texts = question_texts(question);
  ImGui::PushID(static_cast<int>(question.id));
  ImGui::AlignTextToFramePadding();
  ImGui::PushFont(ctx.font(shell::TextStyle::Button));
  // Every name the host holds is whole within this; a longer one would push the answers off the
  // screen.
  const std::string asker =
      fill_placeholders(texts.asker, shown_name(question.peer, zk::net::kMaxPeerNameChars));
  ImGui::TextColored(ImVec4(1, 1, 1, 1), "%s", asker.c_str());
  ImGui::PopFont();
  bar.record_widget(asker);
  ImGui::SameLine();
  const std::string allow = tweaks::text(texts.allow);
  const auto shown = state.question_shown.try_emplace(question.id, bar.now()).first->second;
  if (theme::primary_button(ctx, allow)) {
    if (bar.now() - shown >= kAllowGuard) {
      bar.send_command(fmt::format("control-answer {} yes", question.id));
    } else {
      zk::log::debug(kTarget, "session bar: \"{}\" takes no click this soon after it showed",
                     allow);
    }
  }
  bar.record_widget(allow);
  ImGui::SameLine();
  const std::string refuse = tweaks::text("Don't allow");
  if (theme::danger_button(ctx, refuse)) {
    bar.send_command(fmt::format("control-answer {} no", question.id));
  }
  bar.record_widget(refuse);
  ImGui::PopID();
}

void session_bar_body(shell::GuiContext& ctx, const host::HostStatus& status, SessionBarApp& bar,
                      const zk::client::annotate::Board& board, std::size_t unread) {
  bar_people_row(ctx, status, bar, board, unread);
  {
    std::optional<CommandNotice> notice;
    {
      std::lock_guard lock(bar.shared()->mutex);
      notice = bar.shared()->command_notice;
    }
    if (notice && bar.now() - notice->at < kNoticeShownFor) {
      const Tweaks& doc = *tweaks::current();
      ImGui::TextColored(shell::to_imgui_vec4(doc.colors.alert), "%s", notice->text.c_str());
      bar.record_widget(notice->text);
    }
  }
  for (const auto& question : status.control_questions)
    bar_question_row(ctx, question, bar);
}

}  // namespace zorvik::gui::session_bar
