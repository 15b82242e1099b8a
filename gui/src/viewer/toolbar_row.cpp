#include <imgui.h>
#include <imgui_internal.h>

#include <fmt/format.h>

#include "zk/base/log.hpp"
#include "zorvik/gui/draw/draw_widgets.hpp"
#include "zorvik/gui/theme.hpp"
#include "zorvik/gui/tweaks_lookup.hpp"
#include "zorvik/gui/viewer/session_window.hpp"
#include "zorvik/gui/widgets/menu_widgets.hpp"
#include "zorvik/gui/widgets/symbols.hpp"

namespace zorvik::gui::viewer {

namespace {

using Kind = ConnectionState::Kind;
using namespace std::chrono_literals;
namespace th = zk::proto::to_host;

// The row's own colours over the theme's: light text on the forest greens.
class RowStyle {
 public:
  explicit RowStyle(const Tweaks& doc) {
    const Colors& c = doc.colors;
    push(ImGuiCol_Text, c.sidebar_text);
    push(ImGuiCol_Button, c.forest_800);
    push(ImGuiCol_ButtonHovered, c.mint_600);
    push(ImGuiCol_ButtonActive, c.mint_500);
    push(ImGuiCol_Header, c.mint_600);
    push(ImGuiCol_HeaderHovered, c.forest_800);
    push(ImGuiCol_HeaderActive, c.mint_500);
    push(ImGuiCol_FrameBg, c.forest_800);
    push(ImGuiCol_FrameBgHovered, c.mint_600);
    push(ImGuiCol_FrameBgActive, c.mint_500);
    push(ImGuiCol_PopupBg, c.forest_900);
    push(ImGuiCol_Separator, c.forest_800);
    // The drop-downs get a window's margins and border, whatever area the row sits in.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(8.0F, 8.0F));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0F);
    ImGui::PushStyleVar(ImGuiStyleVar_PopupRounding, 4.0F);
  }
  ~RowStyle() {
    ImGui::PopStyleVar(3);
    ImGui::PopStyleColor(count_);
  }
  RowStyle(const RowStyle&) = delete;
  RowStyle& operator=(const RowStyle&) = delete;

 private:
  void push(ImGuiCol slot, shell::Colour colour) {
    ImGui::PushStyleColor(slot, shell::to_imgui_colour(colour));
    ++count_;
  }
  int count_ = 0;
};

float status_item_width(shell::GuiContext& ctx, const StatusItem& item) {
  switch (item.kind) {
    case StatusItem::Kind::Spinner:
      return widgets::spinner_width();
    case StatusItem::Kind::Figures: {
      ImFont* font = ctx.font(shell::TextStyle::Button);
      return font->CalcTextSizeA(font->FontSize, FLT_MAX, 0.0F, item.sample.c_str()).x;
    }
    default:
      return widgets::label_width(ctx, item.text);
  }
}

}  // namespace

void SessionWindow::toolbar_row(shell::GuiContext& ctx, bool floating) {
  const Tweaks& doc = *tweaks::current();
  RowStyle style(doc);
  const ImGuiStyle& im = ImGui::GetStyle();
  const float row_left = ImGui::GetCursorScreenPos().x;
  const float row_right =
      floating ? FLT_MAX : ImGui::GetWindowPos().x + ImGui::GetWindowWidth() - 10.0F;

  // Enabled whatever the state.
  const std::string end_hover = tweaks::text("End the session");
  if (theme::danger_button(ctx, tweaks::text("End session"))) close();
  widgets::record_last_item("button", tweaks::text("End session"), {}, false, end_hover);
  if (ImGui::IsItemHovered()) widgets::tooltip(end_hover);
  ImGui::SameLine();
  widgets::row_separator();
  ImGui::SameLine();

  const float content_width = ImGui::GetMainViewport()->Size.x;
  const bool compact = floating && content_width < kCompactWidth;
  session_toolbar(ctx, state_.kind == Kind::Connected, compact);

  const std::vector<StatusItem> items = current_status_items();
  if (floating) {
    // In the same row, after the toolbar's contents.
    if (!items.empty()) ImGui::SameLine();
    status_items_inline(ctx, items);
    return;
  }
  // Docked: the line keeps to the right end, and moves on to a new line when last frame's width
  // no longer fits.
  const float spacing = im.ItemSpacing.x;
  const float after = ImGui::GetItemRectMax().x + spacing;
  const float row_top = ImGui::GetItemRectMin().y;
  if (row_right - after < status_width_ + 2.0F * spacing) {
    ImGui::SetCursorScreenPos(ImVec2(row_left, ImGui::GetItemRectMax().y + im.ItemSpacing.y));
  } else {
    ImGui::SetCursorScreenPos(ImVec2(after, row_top));
  }
  status_width_ = status_line_content(ctx);
  (void)row_left;
}

std::vector<StatusItem> SessionWindow::current_status_items() const {
  StatusInputs in;
  in.state = state_.kind;
  in.terminal = terminal_.has_value();
  in.access_level = access_level_;
  in.view_only = view_only_;
  in.remote_version = version_mismatch_;
  in.fingerprint = host_fingerprint_;
  in.show_stats = context_.settings->show_session_stats;
  if (in.show_stats && state_.kind == Kind::Connected && session_.shared) {
    // Copied out; the lock is not held while drawing.
    in.stats = session_.shared->stats.get();
    in.cpu_tail = cpu_use_text(in.stats.remote_cpu);
  }
  return status_items(in);
}

float SessionWindow::status_line_content(shell::GuiContext& ctx) {
  const std::vector<StatusItem> items = current_status_items();
  if (items.empty()) return 0.0F;
  const float spacing = ImGui::GetStyle().ItemSpacing.x;
  float width = 0.0F;
  for (const auto& item : items)
    width += status_item_width(ctx, item);
  width += spacing * static_cast<float>(items.size() - 1);
  const float right = ImGui::GetWindowPos().x + ImGui::GetWindowWidth() - 10.0F;
  const ImVec2 start = ImGui::GetCursorScreenPos();
  // Right to left: the first item sits at the far right.
  ImGui::SetCursorScreenPos(ImVec2(std::max(right - width, start.x), start.y));
  ImGui::BeginGroup();
  std::vector<StatusItem> reversed(items.rbegin(), items.rend());
  status_items_inline(ctx, reversed);
  ImGui::EndGroup();
  return ImGui::GetItemRectMax().x - ImGui::GetItemRectMin().x;
}

void SessionWindow::status_items_inline(shell::GuiContext& ctx,
                                        const std::vector<StatusItem>& items) {
  const Tweaks& doc = *tweaks::current();
  bool first = true;
  for (const auto& item : items) {
    if (!first) ImGui::SameLine();
    first = false;
    switch (item.kind) {
      case StatusItem::Kind::Spinner: {
        const float pad = (ImGui::GetFrameHeight() - widgets::spinner_width()) / 2.0F;
        ImGui::SetCursorPosY(ImGui::GetCursorPosY() + pad);
        widgets::spinner(ctx);
        break;
      }
      case StatusItem::Kind::Figures:
        layout_status_text(ctx, item.text, item.sample);
        widgets::record_last_item("label", item.text, {}, false, item.hover);
        if (ImGui::IsItemHovered()) widgets::tooltip(item.hover);
        break;
      case StatusItem::Kind::Warning:
        ImGui::AlignTextToFramePadding();
        widgets::label(ctx, item.text, shell::Colour{0xE0, 0xA5, 0x26, 0xFF}, item.hover);
        break;
      case StatusItem::Kind::Lock:
        ImGui::AlignTextToFramePadding();
        widgets::label(ctx, item.text, doc.colors.mint_500, item.hover);
        break;
      case StatusItem::Kind::Text:
        ImGui::AlignTextToFramePadding();
        widgets::label(ctx, item.text, std::nullopt, item.hover);
        break;
    }
  }
}

void SessionWindow::session_toolbar(shell::GuiContext& ctx, bool enabled, bool compact) {
  ToolbarInputs in;
  in.connected = enabled;
  in.terminal = terminal_.has_value();
  in.files_only = files_only_;
  in.access_level = access_level_;
  in.connect_level = access_at_connection_;
  in.view_only = view_only_;
  in.waiting_for_control = waiting_for_control_;
  in.protocol = session_.shared ? session_.shared->peer_protocol.load() : 0;
  in.displays = displays_;
  in.shown_display = shown_display_;
  in.chat_open = chat_open_;
  in.unread_chat = unread_chat_;
  in.files_open = files_open_;
  in.file_access = file_access_;
  if (session_.shared) {
    if (auto recording = session_.recording_status())
      in.recording = std::chrono::duration_cast<std::chrono::seconds>(recording->elapsed);
  }
  in.compact = compact;
  if (session_.shared) in.clipboard_mode = session_.shared->clipboard_state.lock()->mode;
  bool first = true;
  for (const ToolbarEntry& entry : toolbar_entries(in)) {
    if (!first) ImGui::SameLine();
    first = false;
    ImGui::BeginDisabled(!entry.enabled);
    ImGui::PushID(static_cast<int>(entry.kind));
    ImGui::PushID(static_cast<int>(entry.display));
    toolbar_entry(ctx, entry);
    ImGui::PopID();
    ImGui::PopID();
    ImGui::EndDisabled();
  }
}

void SessionWindow::toolbar_entry(shell::GuiContext& ctx, const ToolbarEntry& entry) {
  const Tweaks& doc = *tweaks::current();
  switch (entry.kind) {
    case Entry::Separator:
      widgets::row_separator();
      break;
    case Entry::Actions:
      if (widgets::MenuButton menu{ctx, entry.label}) actions_menu(ctx);
      break;
    case Entry::View:
      if (widgets::MenuButton menu{ctx, entry.label}) view_menu(ctx);
      break;
    case Entry::Monitor:
      if (widgets::selectable_button(ctx, entry.label, entry.selected, entry.hover)) {
        for (const auto& d : displays_) {
          if (d.index == entry.display) {
            select_display(d);
            break;
          }
        }
      }
      break;
    case Entry::Monitors:
      if (widgets::MenuButton menu{ctx, entry.label, entry.hover}) monitor_list(ctx);
      break;
    case Entry::AskControl:
      if (widgets::button(ctx, entry.label, entry.hover) && !waiting_for_control_) {
        waiting_for_control_ = true;
        zk::log::info("zorvik::gui::viewer", "session window {}: asking for control", number_);
        send(th::AskControl{});
      }
      break;
    case Entry::Chat: {
      std::optional<shell::Colour> fill;
      if (entry.pulse) fill = theme::pulse_color(ctx, doc.colors.forest_900, doc.colors.alert);
      // The unread count can change while the button is held; the entry's own id does not.
      if (widgets::selectable_button(ctx, entry.label, entry.selected, entry.hover, fill,
                                     "entry")) {
        set_chat_open(!chat_open_);
        unread_chat_ = 0;
      }
      break;
    }
    case Entry::Files:
      if (widgets::selectable_button(ctx, entry.label, entry.selected, entry.hover)) {
        if (files_open_) {
          files_open_ = false;
        } else {
          toggle_files();
        }
      }
      break;
    case Entry::Record: {
      // The label is the recording's clock, which ticks while the button is held.
      bool clicked = false;
      if (entry.selected) {
        ImGui::PushStyleColor(ImGuiCol_Text, shell::to_imgui_colour(doc.colors.danger));
        clicked = widgets::button(ctx, entry.label, entry.hover, "entry");
        ImGui::PopStyleColor();
      } else {
        clicked = widgets::button(ctx, entry.label, entry.hover, "entry");
      }
      if (clicked) toggle_recording();
      break;
    }
    case Entry::Screenshot:
      if (widgets::button(ctx, entry.label, entry.hover)) take_screenshot();
      break;
    case Entry::SendKeys:
      if (widgets::MenuButton menu{ctx, entry.label}) send_keys_menu(ctx);
      break;
    case Entry::Macros:
      if (widgets::MenuButton menu{ctx, entry.label}) macros_menu(ctx);
      break;
    case Entry::Controls:
      if (widgets::MenuButton menu{ctx, entry.label}) controls_menu(ctx);
      break;
    case Entry::Clipboard:
      clipboard_menu(ctx, entry);
      break;
    case Entry::Terminal:
      terminal_menu(ctx, entry);
      break;
    case Entry::DrawToggle:
      (void)draw::draw_toggle_button(ctx, draw_, entry.enabled, draw::kTooOldForDrawing,
                                     draw::kViewerDrawKeys);
      break;
    case Entry::DrawMenu:
      if (widgets::MenuButton menu{ctx, entry.label, entry.hover})
        send_annotations(draw::draw_menu(ctx, draw_, board_, "You", draw_rights()));
      break;
  }
}

}  // namespace zorvik::gui::viewer

namespace zorvik::gui::viewer {

void SessionWindow::floating_toolbar(shell::GuiContext& ctx, const Rect& content) {
  const Tweaks& doc = *tweaks::current();
  const ImGuiIO& io = ImGui::GetIO();
  FloatInputs in;
  in.now = clock();
  in.content = widgets::Box{content.min_x, content.min_y, content.max_x, content.max_y};
  if (ImGui::IsMousePosValid(&io.MousePos)) in.pointer = std::array{io.MousePos.x, io.MousePos.y};
  // Anything above the window's own background under the pointer: a menu of the row, say.
  const ImGuiWindow* hovered = GImGui->HoveredWindow;
  in.over_layer = hovered && hovered->RootWindow &&
                  (hovered->RootWindow->Flags & ImGuiWindowFlags_NoBringToFrontOnFocus) == 0;
  widgets::FrameRecord* record = widgets::FrameRecord::current();
  if (!float_step(float_state_, in)) {
    const widgets::Box zone = handle_zone(in.content);
    ImGui::GetForegroundDrawList()->AddRectFilled(
        ImVec2(zone.min_x, zone.min_y), ImVec2(zone.max_x, zone.max_y),
        shell::to_imgui_colour(theme::scaled(doc.colors.mint_500, 0.75F)), 2.0F);
    if (record) {
      widgets::WidgetRecord handle;
      handle.id = fmt::format("float-handle{}", number_);
      handle.kind = "handle";
      handle.rect = handle.interact = zone;
      handle.layer = widgets::Layer::Foreground;
      record->add(std::move(handle));
    }
    floating_toolbar_bottom_ = 0.0F;
    return;
  }
  ImGui::SetNextWindowPos(ImVec2((content.min_x + content.max_x) / 2.0F, content.min_y),
                          ImGuiCond_Always, ImVec2(0.5F, 0.0F));
  ImGui::SetNextWindowSizeConstraints(ImVec2(0, 0), ImVec2(content.width(), content.height()));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(12.0F, 7.0F));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0F);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0F);
  ImGui::Begin(fmt::format("float-toolbar##{}", number_).c_str(), nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize |
                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove |
                   ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoBackground);
  ImGui::PopStyleVar(3);
  const ImVec2 pos = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
  const ImVec2 end(pos.x + size.x, pos.y + size.y);
  ImDrawList* draw = ImGui::GetWindowDrawList();
  // Square top corners against the window's edge, round bottom ones.
  draw->AddRectFilled(pos, end, shell::to_imgui_colour(doc.colors.forest_900), 10.0F,
                      ImDrawFlags_RoundCornersBottom);
  draw->AddRect(pos, end, shell::to_imgui_colour(doc.colors.mint_600), 10.0F,
                ImDrawFlags_RoundCornersBottom, 1.0F);
  floating_status_strip(ctx, content);
  const bool popup =
      ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
  ImGui::End();
  float_state_.rect = widgets::Box{pos.x, pos.y, end.x, end.y};
  float_state_.popup_open = popup;
  floating_toolbar_bottom_ = end.y;
  if (record) {
    widgets::WidgetRecord area;
    area.id = fmt::format("float-toolbar{}", number_);
    area.kind = "area";
    area.rect = area.interact = *float_state_.rect;
    area.layer = widgets::Layer::Middle;
    record->add(std::move(area));
  }
  // Hidden on time even when no input comes.
  ctx.request_repaint_after(200ms);
}

void SessionWindow::floating_status_strip(shell::GuiContext& ctx, const Rect& area) {
  ImGui::PushItemWidth(std::max(area.width() - 40.0F, 1.0F));
  toolbar_row(ctx, true);
  ImGui::PopItemWidth();
}

void SessionWindow::chat_tab(shell::GuiContext& ctx, const Rect& area) {
  if (chat_open_ || terminal_ || files_only_ || state_.kind != Kind::Connected) return;
  const Tweaks& doc = *tweaks::current();
  const shell::Colour fill = unread_chat_ == 0
                                 ? doc.colors.forest_900
                                 : theme::pulse_color(ctx, doc.colors.forest_900, doc.colors.alert);
  ImGui::SetNextWindowPos(ImVec2(area.max_x, (area.min_y + area.max_y) / 2.0F), ImGuiCond_Always,
                          ImVec2(1.0F, 0.5F));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0F);
  ImGui::Begin(fmt::format("chat-tab##{}", number_).c_str(), nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize |
                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove |
                   ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoBackground);
  ImGui::PopStyleVar(2);
  const std::string text = unread_chat_ == 0 ? "💬" : fmt::format("💬\n{}", unread_chat_);
  const std::string hover =
      tweaks::text(unread_chat_ == 0 ? "Show the chat" : "New messages: show the chat");
  ImGui::PushStyleColor(ImGuiCol_Button, shell::to_imgui_colour(fill));
  ImGui::PushStyleColor(ImGuiCol_Text, shell::to_imgui_colour(doc.colors.sidebar_text));
  bool clicked = false;
  {
    widgets::SymbolsFont font(ctx, shell::TextStyle::Body);
    const std::string drawn = widgets::display_text(text);
    const ImVec2 need = ImGui::CalcTextSize(drawn.c_str());
    const ImGuiStyle& style = ImGui::GetStyle();
    // Known by a name of its own, not by the count it shows, which can change while it is held.
    clicked = ImGui::Button((drawn + "###chat-tab").c_str(),
                            ImVec2(std::max(30.0F, need.x + 2.0F * style.FramePadding.x),
                                   std::max(52.0F, need.y + 2.0F * style.FramePadding.y)));
  }
  ImGui::PopStyleColor(2);
  widgets::record_last_item("button", text, {}, false, hover);
  widgets::hover_last(hover);
  ImGui::End();
  if (clicked) set_chat_open(true);
}

float SessionWindow::files_only_bar(shell::GuiContext& ctx, const Rect& area) {
  const Tweaks& doc = *tweaks::current();
  const float bottom = area.min_y + ImGui::GetFrameHeight() + 12.0F;
  ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(area.min_x, area.min_y),
                                            ImVec2(area.max_x, bottom),
                                            shell::to_imgui_colour(doc.colors.forest_900));
  const std::string title = fill_placeholders(tweaks::text("📁 File transfer — {}"),
                                              remote_name_.empty() ? title_ : remote_name_);
  ImGui::SetCursorScreenPos(
      ImVec2(area.min_x + 10.0F, area.min_y + 6.0F + ImGui::GetStyle().FramePadding.y));
  {
    widgets::SymbolsFont font(ctx, shell::TextStyle::Body);
    ImGui::PushStyleColor(ImGuiCol_Text, shell::to_imgui_colour(doc.colors.sidebar_text));
    ImGui::TextUnformatted(widgets::display_text(title).c_str());
    ImGui::PopStyleColor();
  }
  widgets::record_last_item("label", title);
  files_close_button(ctx, area.max_x - 10.0F, area.min_y + 6.0F);
  widgets::WidgetRecord band;
  band.id = "session.files-bar";
  band.kind = "panel";
  band.rect = band.interact = widgets::Box{area.min_x, area.min_y, area.max_x, bottom};
  band.layer = widgets::Layer::Background;
  if (widgets::FrameRecord* record = widgets::FrameRecord::current()) record->add(std::move(band));
  return bottom;
}

void SessionWindow::files_close_button(shell::GuiContext& ctx, float right, float top) {
  const std::string label = tweaks::text("✖ Close");
  const std::string hover = tweaks::text("End the session");
  widgets::SymbolsFont font(ctx, shell::TextStyle::Button);
  const std::string drawn = widgets::display_text(label);
  const float width = ImGui::CalcTextSize(drawn.c_str()).x + ImGui::GetStyle().FramePadding.x * 2;
  ImGui::SetCursorScreenPos(ImVec2(right - width, top));
  if (theme::danger_button(ctx, drawn)) close();
  widgets::record_last_item("button", label, {}, false, hover);
  if (ImGui::IsItemHovered()) widgets::tooltip(hover);
}

}  // namespace zorvik::gui::viewer
