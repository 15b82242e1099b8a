// The session window's chat: a side panel at its right edge with the conversation, who keeps a
// log of it, and the box where messages are typed and sent.
#include <imgui.h>

#include <fmt/format.h>

#include <algorithm>
#include <cfloat>

#include "zk/base/log.hpp"
#include "zk/base/unicode_space.hpp"
#include "zorvik/gui/chat/message_box.hpp"
#include "zorvik/gui/markdown/render_markdown.hpp"
#include "zorvik/gui/tweaks_lookup.hpp"
#include "zorvik/gui/viewer/session_window.hpp"
#include "zorvik/gui/widgets/menu_widgets.hpp"
#include "zorvik/gui/widgets/symbols.hpp"

namespace zorvik::gui::viewer {

namespace {

constexpr float kMinWidth = 220.0F, kMaxWidth = 560.0F;
constexpr float kSendWidth = 64.0F;

shell::Colour text_colour(shell::GuiContext& ctx) {
  const shell::Visuals& v = ctx.style().visuals;
  return v.override_text_color.value_or(v.noninteractive.fg_stroke.colour);
}

void small_label(shell::GuiContext& ctx, const std::string& text, shell::Colour colour,
                 bool italic) {
  const shell::Style& style = ctx.style();
  shell::FontId id{14.0F, shell::FontFamily::proportional()};
  if (auto it = style.text_styles.find(shell::TextStyle::Small); it != style.text_styles.end())
    id = it->second;
  if (italic) id.family = shell::FontFamily::named("Italic");
  ImGui::PushFont(ctx.font(id));
  ImGui::PushStyleColor(ImGuiCol_Text, shell::to_imgui_vec4(colour));
  ImGui::PushTextWrapPos(0.0F);
  ImGui::TextUnformatted(widgets::display_text(text).c_str());
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
  ImGui::PopFont();
}

// A click, or a release of the primary button over it in this frame.
bool pressed(bool clicked) {
  return clicked || (ImGui::IsItemHovered() && ImGui::IsMouseReleased(ImGuiMouseButton_Left));
}

}  // namespace

float chat_base_size(float configured) {
  if (!(configured >= 12.0F)) return 12.0F;
  return std::min(configured, 26.0F);
}

std::optional<std::string> chat_text_to_send(std::string_view draft) {
  if (zk::base::trim_unicode_space(draft).empty()) return std::nullopt;
  std::string text(draft);
  // Only the end is trimmed: indentation and inner line breaks are the writer's.
  const std::string_view trimmed = zk::base::trim_unicode_space(text);
  const std::size_t end = static_cast<std::size_t>(trimmed.data() - text.data()) + trimmed.size();
  text.resize(end);
  return text;
}

void SessionWindow::set_chat_open(bool open) {
  chat_open_ = open;
  if (open) {
    unread_chat_ = 0;
    chat_focus_wanted_ = true;
  }
}

void SessionWindow::send_chat(std::string text) {
  send(zk::proto::to_host::Chat{text});
  store_chat_message("You", text);
  log_event(session_log::Kind::Chat, log_user(), text);
  chat_entries_.push_back({.mine = true, .text = std::move(text)});
  chat_follow_ = true;
}

void SessionWindow::chat_panel(shell::GuiContext& ctx, const Rect& area) {
  const Tweaks& doc = *tweaks::current();
  const float base = chat_base_size(context_.settings->chat_text_size);
  chat_width_ = std::clamp(chat_width_, kMinWidth, std::min(kMaxWidth, area.width()));
  const Rect panel{area.max_x - chat_width_, area.min_y, area.max_x, area.max_y};

  // The left edge is the panel's handle for its width.
  ImGui::SetCursorScreenPos(ImVec2(panel.min_x - 3.0F, panel.min_y));
  ImGui::InvisibleButton(fmt::format("chat-resize{}", number_).c_str(),
                         ImVec2(6.0F, std::max(1.0F, panel.height())));
  if (ImGui::IsItemHovered() || ImGui::IsItemActive())
    ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
  if (ImGui::IsItemActive())
    chat_width_ = std::clamp(chat_width_ - ImGui::GetIO().MouseDelta.x, kMinWidth, kMaxWidth);

  ImGui::SetCursorScreenPos(ImVec2(panel.min_x, panel.min_y));
  ImGui::PushStyleColor(ImGuiCol_ChildBg, shell::to_imgui_vec4(ctx.style().visuals.panel_fill));
  ImGui::BeginChild(fmt::format("chat{}", number_).c_str(), ImVec2(chat_width_, panel.height()),
                    false, ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
  ImGui::SetCursorPos(ImVec2(8.0F, 8.0F));
  ImGui::BeginGroup();
  const float inner = chat_width_ - 16.0F;
  ImGui::PushItemWidth(inner);

  // Header: "Chat" and, at the row's right end, the hide button.
  ImGui::PushFont(ctx.font(shell::TextStyle::Heading));
  ImGui::TextUnformatted(tweaks::text("Chat").c_str());
  ImGui::PopFont();
  ImGui::SameLine();
  const std::string hide = tweaks::text("»");
  const float hide_width =
      ImGui::CalcTextSize(hide.c_str()).x + ImGui::GetStyle().FramePadding.x * 2;
  ImGui::SetCursorPosX(8.0F + inner - hide_width);
  if (pressed(ImGui::Button(fmt::format("{}##chat-hide{}", hide, number_).c_str())))
    chat_open_ = false;
  if (ImGui::IsItemHovered()) {
    ImGui::SetTooltip(
        "%s",
        tweaks::text("Hide the chat (the tab at the window's right edge brings it back)").c_str());
  }

  // Who keeps a log: said once there is something to keep.
  if (!chat_entries_.empty()) {
    for (const auto& keeper : log_keepers_) {
      small_label(ctx,
                  fill_placeholders(
                      tweaks::text("🔒 {} keeps a log of this session, its chat included."), keeper),
                  doc.colors.ink_500, true);
    }
  }
  ImGui::Separator();

  // The input sits at the bottom; the transcript takes what is left above it.
  const float row = ctx.font(shell::FontId{base, shell::FontFamily::proportional()})->FontSize;
  const float input_height = chat_box_height(row) + ImGui::GetFrameHeightWithSpacing() +
                             ImGui::GetStyle().ItemSpacing.y * 2 + 4.0F;
  const float transcript_height =
      std::max(row, panel.max_y - ImGui::GetCursorScreenPos().y - input_height - 8.0F);
  chat_transcript(ctx, base, transcript_height);
  if (auto text = chat_input(ctx, base, inner)) send_chat(std::move(*text));

  ImGui::PopItemWidth();
  ImGui::EndGroup();
  ImGui::EndChild();
  ImGui::PopStyleColor();
}

float SessionWindow::chat_box_height(float row) const {
  // Three rows at least, growing to eight as lines are added or wrapped; beyond, the box scrolls.
  return static_cast<float>(std::clamp<std::size_t>(chat_box_lines_, 3, 8)) * row + 8.0F;
}

void SessionWindow::chat_transcript(shell::GuiContext& ctx, float base_size, float height) {
  const Tweaks& doc = *tweaks::current();
  ImGui::BeginChild(fmt::format("chat-transcript{}", number_).c_str(), ImVec2(0.0F, height), false);
  // It stays at the bottom as lines come, unless the reader has scrolled up.
  const bool at_bottom = ImGui::GetScrollY() >= ImGui::GetScrollMaxY() - 1.0F;
  const float width = std::max(1.0F, ImGui::GetContentRegionAvail().x);
  const float view_top = ImGui::GetScrollY(), view_bottom = view_top + ImGui::GetWindowHeight();
  const shell::Colour text = text_colour(ctx);
  std::optional<std::pair<std::size_t, chat::PictureAction>> clicked;
  // Where each line starts below the first, kept while the widths and heights hold: the lines
  // above and below the view are passed over in one step each, so a long chat costs a frame no
  // more than a short one.
  const float spacing = ImGui::GetStyle().ItemSpacing.y;
  const float origin = ImGui::GetCursorPosY();
  if (chat_tops_width_ != width) chat_tops_.clear();
  chat_tops_width_ = width;
  const std::size_t known =
      chat_tops_.empty() ? 0 : std::min(chat_tops_.size() - 1, chat_entries_.size());
  std::size_t first = 0;
  if (known > 0) {
    const auto bottoms = chat_tops_.begin() + 1;
    first = static_cast<std::size_t>(
        std::upper_bound(bottoms, bottoms + static_cast<std::ptrdiff_t>(known), view_top - origin) -
        bottoms);
    if (first > 0) ImGui::Dummy(ImVec2(width, chat_tops_[first] - spacing));
  }
  bool moved = known < chat_entries_.size();
  for (std::size_t k = first; k < chat_entries_.size(); ++k) {
    ChatEntry& entry = chat_entries_[k];
    const float top = ImGui::GetCursorPosY();
    if (k < known && top > view_bottom) {
      ImGui::Dummy(ImVec2(width, chat_tops_[known] - chat_tops_[k] - spacing));
      k = known - 1;
      continue;
    }
    // A line laid out before at this width and out of view only keeps its place.
    if (entry.laid_width == width && (top + entry.height < view_top || top > view_bottom)) {
      ImGui::Dummy(ImVec2(width, entry.height - spacing));
      continue;
    }
    const float before = entry.height;
    ImGui::BeginGroup();
    small_label(ctx, entry.mine ? tweaks::text("You") : remote_author(),
                entry.mine ? doc.colors.mint_600 : doc.colors.ink_500, false);
    if (entry.picture && entry.picture->texture) {
      ImGui::PushID(static_cast<int>(entry.picture->key));
      if (auto action =
              chat::chat_picture_widget(ctx, *entry.picture->texture, entry.picture->name))
        clicked = {k, *action};
      ImGui::PopID();
    } else if (entry.picture && !entry.picture->undecodable) {
      widgets::spinner(ctx);
    } else {
      markdown::render_markdown(ctx, entry.text, base_size, text, entry.markdown);
    }
    ImGui::Dummy(ImVec2(width, 6.0F));
    ImGui::EndGroup();
    entry.laid_width = width;
    entry.height = ImGui::GetItemRectSize().y + spacing;
    moved = moved || entry.height != before;
  }
  if (moved) {
    chat_tops_.assign(1, 0.0F);
    for (const ChatEntry& entry : chat_entries_) {
      if (entry.laid_width != width) break;
      chat_tops_.push_back(chat_tops_.back() + entry.height);
    }
  }
  if (chat_follow_ || at_bottom) ImGui::SetScrollHereY(1.0F);
  chat_follow_ = false;
  ImGui::EndChild();
  if (clicked) {
    const ChatEntry::Picture picture = *chat_entries_[clicked->first].picture;
    act_on_picture(picture, clicked->second);
  }
}

std::optional<std::string> SessionWindow::chat_input(shell::GuiContext& ctx, float base_size,
                                                     float width) {
  ImFont* font = ctx.font(shell::FontId{base_size, shell::FontFamily::proportional()});
  const float row = font->FontSize;
  const float box_height = chat_box_height(row);
  const float spacing = ImGui::GetStyle().ItemSpacing.x;
  const float box_width = std::max(60.0F, width - kSendWidth - spacing);

  ImGui::PushID(fmt::format("chat-entry{}", number_).c_str());
  chat_picture_buttons(ctx);
  ImGui::PushFont(font);
  if (chat_focus_wanted_) {
    ImGui::SetKeyboardFocusHere();
    chat_focus_wanted_ = false;
  }
  const chat::MessageBox box = chat::message_box(
      fmt::format("##chat-input{}", number_).c_str(), chat_draft_, ImVec2(box_width, box_height),
      tweaks::text("Message"), [](std::string_view draft) { return chat_text_to_send(draft); });
  chat_box_lines_ = box.lines;
  chat_box_active_ = box.active;
  ImGui::PopFont();
  ImGui::SameLine();
  const bool send = pressed(ImGui::Button(
      tweaks::text("Send").c_str(), ImVec2(kSendWidth, std::max(box_height, 3 * row + 8.0F))));
  ImGui::PopID();
  if (box.sent) {
    chat_focus_wanted_ = true;
    return box.sent;
  }
  if (send) {
    // The box is not being edited once the button is pressed: the draft here is the text.
    chat_focus_wanted_ = true;
    auto text = chat_text_to_send(chat_draft_);
    if (text) chat_draft_.clear();
    return text;
  }
  return std::nullopt;
}

}  // namespace zorvik::gui::viewer
