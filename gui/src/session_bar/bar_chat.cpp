// The content of the session bar's chat window.
#include "zorvik/gui/session_bar/bar_chat.hpp"

#include <imgui.h>

#include <fmt/format.h>

#include <algorithm>
#include <optional>

#include "zk/base/unicode_space.hpp"
#include "zk/media/picture_decode.hpp"
#include "zorvik/gui/chat/message_box.hpp"
#include "zorvik/gui/markdown/render_markdown.hpp"
#include "zorvik/gui/session_bar/session_bar_app.hpp"
#include "zorvik/gui/theme.hpp"
#include "zorvik/gui/tweaks_lookup.hpp"
#include "zorvik/gui/widgets/menu_widgets.hpp"
#include "zorvik/gui/widgets/symbols.hpp"
#include "zorvik/gui/widgets/widget_record.hpp"

namespace zorvik::gui::session_bar {

namespace {

constexpr float kSendWidth = 62.0F, kSendHeight = 54.0F;

bool listed(const host::HostStatus& status, std::uint64_t id) {
  return std::any_of(status.sessions.begin(), status.sessions.end(),
                     [&](const auto& s) { return s.id == id; });
}

const host::SessionSummary* session_of(const host::HostStatus& status, std::uint64_t id) {
  for (const auto& s : status.sessions)
    if (s.id == id) return &s;
  return nullptr;
}

void coloured_text(const std::string& text, shell::Colour colour) {
  ImGui::PushStyleColor(ImGuiCol_Text, shell::to_imgui_vec4(colour));
  ImGui::PushTextWrapPos(0.0F);
  ImGui::TextUnformatted(widgets::display_text(text).c_str());
  ImGui::PopTextWrapPos();
  widgets::record_last_item("label", text);
  ImGui::PopStyleColor();
}

// A note: the Small text style, slanted.
void note_text(shell::GuiContext& ctx, const std::string& text, shell::Colour colour) {
  shell::FontId id{12.0F, shell::FontFamily::proportional()};
  if (auto it = ctx.style().text_styles.find(shell::TextStyle::Small);
      it != ctx.style().text_styles.end())
    id = it->second;
  id.family = shell::FontFamily::named(theme::kItalicFamily);
  ImGui::PushFont(ctx.font(id));
  coloured_text(text, colour);
  ImGui::PopFont();
}

shell::Colour body_text(shell::GuiContext& ctx) {
  const shell::Visuals& v = ctx.style().visuals;
  return v.override_text_color.value_or(v.noninteractive.fg_stroke.colour);
}

bool button_here(shell::GuiContext& ctx, SessionBarApp& bar, const std::string& label,
                 ImVec2 size = ImVec2(0, 0), bool enabled = true, const std::string& hover = {}) {
  ImGui::BeginDisabled(!enabled);
  // The picture buttons' emoji are beyond the text fonts: drawn as their symbol glyphs.
  const std::string shown = widgets::display_text(label);
  std::optional<widgets::SymbolsFont> symbols;
  if (shown != label) symbols.emplace(ctx, shell::TextStyle::Body);
  const bool clicked = ImGui::Button(shown.c_str(), size);
  symbols.reset();
  ImGui::EndDisabled();
  bar.record_widget(label);
  if (!hover.empty() && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
    widgets::tooltip(hover);
  return clicked && enabled;
}

void chat_input(shell::GuiContext& ctx, SessionBarApp& bar, BarChatState& state,
                const host::HostStatus& status, std::optional<std::uint64_t> recipient,
                const std::optional<std::string>& notice, BarChatOutputs& out) {
  const Tweaks& doc = *tweaks::current();
  ImGui::Dummy(ImVec2(0, 6));
  if (status.sessions.size() > 1) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(tweaks::text("To:").c_str());
    ImGui::SameLine();
    const host::SessionSummary* shown = recipient ? session_of(status, *recipient) : nullptr;
    ImGui::SetNextItemWidth(std::max(80.0F, ImGui::GetContentRegionAvail().x));
    if (ImGui::BeginCombo("##chat-to", shown ? widgets::display_text(shown->peer).c_str() : "")) {
      for (const auto& s : status.sessions) {
        ImGui::PushID(static_cast<int>(s.id));
        if (ImGui::Selectable(widgets::display_text(s.peer).c_str(), recipient == s.id))
          state.chosen_recipient = s.id;
        bar.record_widget("to:" + s.peer);
        ImGui::PopID();
      }
      ImGui::EndCombo();
    }
    bar.record_widget("chat-to");
  }
  if (notice) {
    coloured_text(*notice, doc.colors.danger);
    bar.record_widget("notice:" + *notice);
    if (button_here(ctx, bar, tweaks::text("OK"))) out.notice_dismissed = true;
  }
  const bool pictures = recipient && !state.picture_job;
  if (button_here(ctx, bar, tweaks::text("📎"), ImVec2(0, 0), pictures,
                  tweaks::text("Send a picture (PNG or JPEG)")))
    out.picture_request = {*recipient, PictureRequest::PictureFile};
  ImGui::SameLine();
  if (button_here(ctx, bar, tweaks::text("📷"), ImVec2(0, 0), pictures,
                  tweaks::text("Send a screenshot of this screen")))
    out.picture_request = {*recipient, PictureRequest::Screenshot};
  if (state.picture_job) {
    ImGui::SameLine();
    widgets::spinner(ctx);
    bar.record_widget("spinner");
  }

  // The message row: the box, and Send beside it.
  const float row = ImGui::GetTextLineHeight();
  if (state.focus_wanted) {
    ImGui::SetKeyboardFocusHere();
    state.focus_wanted = false;
  }
  const auto take = [&](std::string_view draft) -> std::optional<std::string> {
    if (!recipient || zk::base::trim_unicode_space(draft).empty()) return std::nullopt;
    return std::string(draft);
  };
  const chat::MessageBox box =
      chat::message_box("##session-bar-chat-input", state.draft,
                        ImVec2(std::max(60.0F, ImGui::GetContentRegionAvail().x - 70.0F),
                               3 * row + 2 * ImGui::GetStyle().FramePadding.y),
                        tweaks::text("Message"), take);
  bar.record_widget("session-bar-chat-input");
  ImGui::SameLine();
  const bool send = button_here(ctx, bar, tweaks::text("Send"), ImVec2(kSendWidth, kSendHeight));
  ImGui::PushStyleColor(ImGuiCol_Text, shell::to_imgui_vec4(doc.colors.ink_500));
  ImGui::TextUnformatted(tweaks::text("Markdown · Shift+Enter: new line").c_str());
  ImGui::PopStyleColor();

  std::optional<std::string> sent = box.sent;
  if (!sent && send) {
    sent = take(state.draft);
    if (sent) state.draft.clear();
  }
  if (sent) {
    out.outgoing_message = {*recipient, std::move(*sent)};
    state.focus_wanted = true;
  }
}

void chat_transcript(shell::GuiContext& ctx, SessionBarApp& bar, BarChatState& state,
                     const host::HostStatus& status, const FetchedPictures& fetched,
                     BarChatOutputs& out) {
  const Tweaks& doc = *tweaks::current();
  if (status.chat.empty()) {
    // In the theme's weak text colour.
    const std::string empty = tweaks::text("No messages yet.");
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
    ImGui::TextUnformatted(widgets::display_text(empty).c_str());
    widgets::record_last_item("label", empty);
    ImGui::PopStyleColor();
    bar.record_widget("No messages yet.");
    return;
  }
  // A line out of view that was measured at this width takes its height and nothing else.
  const float width = ImGui::GetContentRegionAvail().x;
  if (width != state.measured_width) state.heights.clear();
  state.measured_width = width;
  const float view_top = ImGui::GetScrollY(), view_bottom = view_top + ImGui::GetWindowHeight();
  // Lines skipped in a row move the cursor once, before the next one drawn.
  float skipped_to = -1.0F;
  state.heights.resize(status.chat.size());
  for (std::size_t i = 0; i < status.chat.size(); ++i) {
    const host::ChatLine& line = status.chat[i];
    BarChatState::KeptHeight& kept = state.heights[i];
    const float top = skipped_to >= 0.0F ? skipped_to : ImGui::GetCursorPosY();
    if (kept.seq == line.seq && (top + kept.height < view_top || top > view_bottom)) {
      skipped_to = top + kept.height;
      continue;
    }
    if (skipped_to >= 0.0F) {
      ImGui::SetCursorPosY(skipped_to);
      skipped_to = -1.0F;
    }
    ImGui::PushID(static_cast<int>(line.seq));
    if (line.note) {
      note_text(ctx, line.text, doc.colors.ink_500);
      bar.record_widget("note:" + line.text);
    } else {
      const std::string header =
          line.mine ? fill_placeholders(tweaks::text("You → {}"), line.peer) : line.peer;
      ImGui::PushFont(ctx.font(shell::TextStyle::Small));
      coloured_text(header, line.mine ? doc.colors.mint_500 : doc.colors.sidebar_text);
      ImGui::PopFont();
      bar.record_widget("header:" + header);
      const auto texture = state.picture_textures.find(line.seq);
      const auto got = fetched.find(line.seq);
      if (line.picture && texture != state.picture_textures.end()) {
        const std::string name = got != fetched.end() && got->second ? got->second->first : "";
        ImGui::BeginGroup();
        if (auto action = chat::chat_picture_widget(ctx, texture->second, name))
          out.picture_action = {line.seq, *action};
        ImGui::EndGroup();
        bar.record_widget("picture:" + std::to_string(line.seq));
      } else if (line.picture && got == fetched.end()) {
        widgets::spinner(ctx);
        bar.record_widget("spinner:" + std::to_string(line.seq));
      } else if (line.picture && got->second && !state.undecodable.contains(line.seq)) {
        // Fetched and being decoded.
        widgets::spinner(ctx);
        bar.record_widget("spinner:" + std::to_string(line.seq));
      } else {
        markdown::render_markdown(ctx, line.text, 14.0F, body_text(ctx));
        bar.record_widget("text:" + line.text);
      }
    }
    ImGui::Dummy(ImVec2(0, 6));
    ImGui::PopID();
    kept = {line.seq, ImGui::GetCursorPosY() - top};
  }
  if (skipped_to >= 0.0F) ImGui::SetCursorPosY(skipped_to);
}

}  // namespace

std::optional<std::uint64_t> effective_recipient(const host::HostStatus& status,
                                                 std::optional<std::uint64_t> chosen) {
  if (chosen && listed(status, *chosen)) return chosen;
  for (auto it = status.chat.rbegin(); it != status.chat.rend(); ++it) {
    if (!it->mine && !it->note && listed(status, it->session)) return it->session;
  }
  if (!status.sessions.empty()) return status.sessions.front().id;
  return std::nullopt;
}

void chat_entry(shell::GuiContext& ctx, SessionBarApp& bar, BarChatState& state,
                const host::HostStatus& status, const FetchedPictures& fetched,
                const std::optional<std::string>& notice, BarChatOutputs& out) {
  const auto recipient = effective_recipient(status, state.chosen_recipient);
  // The input keeps its height at the bottom; the transcript scrolls in what is left.
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  const float row = ImGui::GetFrameHeightWithSpacing();
  const float input_height =
      6.0F + (status.sessions.size() > 1 ? row : 0.0F) + (notice ? row * 2 : 0.0F) + row +
      kSendHeight + ImGui::GetTextLineHeightWithSpacing() + ImGui::GetStyle().ItemSpacing.y * 2;
  ImGui::BeginChild("chat-transcript", ImVec2(0, std::max(row, avail.y - input_height)), false);
  // A new line, or a picture in place of its spinner, grows the list after the frame that lays
  // it out has measured it: the end is followed for two frames, until the height has settled,
  // and those frames are drawn though nothing else asks for them.
  const bool at_end = ImGui::GetScrollY() >= ImGui::GetScrollMaxY() - 1.0F;
  const std::size_t shown =
      status.chat.size() + state.picture_textures.size() + state.undecodable.size();
  if (shown != state.shown && (state.at_end || at_end)) state.follow_frames = 2;
  state.shown = shown;
  chat_transcript(ctx, bar, state, status, fetched, out);
  if (state.follow_frames > 0) {
    ImGui::SetScrollHereY(1.0F);
    --state.follow_frames;
    state.at_end = true;
    ctx.request_repaint();
  } else {
    state.at_end = at_end;
    if (at_end) ImGui::SetScrollHereY(1.0F);
  }
  ImGui::EndChild();
  ImGui::BeginChild("chat-entry", ImVec2(0, 0), false, ImGuiWindowFlags_NoScrollbar);
  chat_input(ctx, bar, state, status, recipient, notice, out);
  ImGui::EndChild();
}

}  // namespace zorvik::gui::session_bar
