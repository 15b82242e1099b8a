// The file transfer window's drawing: the transfers and log along the bottom, the two folder
// panes with the copy buttons between them, and the questions about closing and existing names.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>

#include <fmt/format.h>

#include "zk/client/files/file_names.hpp"
#include "zk/net/handshake_peer_name.hpp"
#include "zorvik/gui/files/file_transfer_window.hpp"
#include "zorvik/gui/theme.hpp"
#include "zorvik/gui/tweaks_lookup.hpp"
#include "zorvik/gui/widgets/menu_widgets.hpp"
#include "zorvik/gui/widgets/symbols.hpp"
#include "zorvik/gui/widgets/widget_record.hpp"
#include "zorvik/host/util/parent_path.hpp"

namespace zorvik::gui::files {

namespace {

using zk::client::files::format_size;
using zk::client::files::remote_child_path;

constexpr float kMiddleWidth = 60.0F;
constexpr float kLeastPaneWidth = 160.0F;
constexpr std::size_t kConflictNamesShown = 8;

shell::Colour rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return shell::Colour{r, g, b, 255};
}

// The window's look as ImGui colours, for as long as it lives.
class PushedVisuals {
 public:
  explicit PushedVisuals(const shell::Visuals& v) {
    push(ImGuiCol_WindowBg, v.window_fill);
    push(ImGuiCol_PopupBg, v.window_fill);
    push(ImGuiCol_ChildBg, v.panel_fill);
    push(ImGuiCol_FrameBg, v.extreme_bg_color);
    push(ImGuiCol_ScrollbarBg, v.extreme_bg_color);
    push(ImGuiCol_Button, v.inactive.weak_bg_fill);
    push(ImGuiCol_ButtonActive, v.active.weak_bg_fill);
    push(ImGuiCol_FrameBgActive, v.active.weak_bg_fill);
    push(ImGuiCol_TableRowBgAlt, v.faint_bg_color);
  }
  ~PushedVisuals() { ImGui::PopStyleColor(count_); }
  PushedVisuals(const PushedVisuals&) = delete;
  PushedVisuals& operator=(const PushedVisuals&) = delete;

 private:
  void push(ImGuiCol which, shell::Colour colour) {
    ImGui::PushStyleColor(which, shell::to_imgui_vec4(colour));
    ++count_;
  }
  int count_ = 0;
};

void coloured(const std::string& text, shell::Colour colour) {
  ImGui::PushStyleColor(ImGuiCol_Text, shell::to_imgui_vec4(colour));
  ImGui::TextUnformatted(widgets::display_text(text).c_str());
  widgets::record_last_item("label", text);
  ImGui::PopStyleColor();
}

// The first row from `row` on that the clipper lays out, stepping it as needed; `rows` once it
// has done.
std::size_t next_row_in_sight(ImGuiListClipper& clipper, std::size_t row, std::size_t rows) {
  while (row >= static_cast<std::size_t>(clipper.DisplayEnd))
    if (!clipper.Step()) return rows;
  return std::max(row, static_cast<std::size_t>(clipper.DisplayStart));
}

std::string_view arrow(bool upload) {
  return upload ? "\xE2\x96\xB6" : "\xE2\x97\x80";
}

std::string unfinished_count(const std::map<std::uint32_t, TransferRecord>& transfers) {
  const auto n = std::count_if(transfers.begin(), transfers.end(),
                               [](const auto& e) { return !e.second.finished; });
  return std::to_string(n);
}

std::size_t unfinished(const std::map<std::uint32_t, TransferRecord>& transfers) {
  return static_cast<std::size_t>(std::count_if(transfers.begin(), transfers.end(),
                                                [](const auto& e) { return !e.second.finished; }));
}

// A window in the middle of the display, neither collapsible nor resizable.
bool begin_dialog(const std::string& title) {
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(
      ImVec2(viewport->Pos.x + viewport->Size.x / 2.0F, viewport->Pos.y + viewport->Size.y / 2.0F),
      ImGuiCond_Always, ImVec2(0.5F, 0.5F));
  return ImGui::Begin(title.c_str(), nullptr,
                      ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoResize |
                          ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings);
}

bool enabled_button(shell::GuiContext& ctx, const std::string& label, bool enabled,
                    const std::string& hover = {}) {
  ImGui::BeginDisabled(!enabled);
  const bool clicked = widgets::button(ctx, label, hover);
  ImGui::EndDisabled();
  return clicked && enabled;
}

}  // namespace

shell::Visuals files_visuals() {
  const Tweaks& doc = *tweaks::current();
  shell::Visuals v = theme::visuals(true);
  v.panel_fill = doc.colors.forest_900;
  v.window_fill = rgb(0x12, 0x21, 0x1C);
  v.faint_bg_color = rgb(0x15, 0x27, 0x1F);
  v.extreme_bg_color = rgb(0x0D, 0x1A, 0x15);
  v.inactive.weak_bg_fill = rgb(0x18, 0x2B, 0x24);
  v.inactive.bg_fill = rgb(0x18, 0x2B, 0x24);
  v.active.weak_bg_fill = doc.colors.mint_600;
  v.active.bg_fill = doc.colors.mint_600;
  return v;
}

PaneRequest show_file_pane(shell::GuiContext& ctx, FilePane& pane, const std::string& title,
                           const char* side, shell::Colour muted) {
  const Tweaks& doc = *tweaks::current();
  PaneRequest request;
  ImGui::PushID(side);
  widgets::label(ctx, title);
  if (widgets::button(ctx, tweaks::text("\xE2\xAC\x86"), tweaks::text("Parent folder")))
    request.kind = PaneRequest::Kind::Parent;
  ImGui::SameLine();
  if (widgets::button(ctx, tweaks::text("\xF0\x9F\x8F\xA0"), tweaks::text("Home folder")))
    request.kind = PaneRequest::Kind::Home;
  ImGui::SameLine();
  if (widgets::button(ctx, tweaks::text("\xE2\x9F\xB3"), tweaks::text("Refresh")))
    request.kind = PaneRequest::Kind::Refresh;
  ImGui::SameLine();
  {
    char buffer[4096];
    const std::size_t n = std::min(pane.path_text.size(), sizeof buffer - 1);
    std::copy_n(pane.path_text.data(), n, buffer);
    buffer[n] = '\0';
    ImGui::SetNextItemWidth(-FLT_MIN);
    ImGui::InputText("##path", buffer, sizeof buffer);
    pane.path_text = buffer;
    widgets::record_last_item("field", std::string(side) + " path", pane.path_text);
    // Keys are asked for by the index the back end gives them, not by ImGui's own name.
    const bool enter = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false) ||
                       ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter), false);
    if (ImGui::IsItemDeactivated() && enter) request = {PaneRequest::Kind::Open, pane.path_text};
  }
  if (pane.error) coloured(*pane.error, doc.colors.danger);

  bool all = !pane.entries.empty() &&
             std::all_of(pane.entries.begin(), pane.entries.end(),
                         [&](const FileEntry& e) { return pane.selected.contains(e.name); });
  if (widgets::tweaked_checkbox(ctx, all, tweaks::text("Select all"))) {
    pane.selected.clear();
    if (all)
      for (const FileEntry& e : pane.entries)
        pane.selected.insert(e.name);
  }
  ImGui::SameLine();
  coloured(pane.selected.empty()
               ? tweaks::text("Tick files and folders, or Ctrl-click; Shift-click for a range")
               : fmt::format(fmt::runtime(tweaks::text("{} selected")), pane.selected.size()),
           muted);

  ImGui::BeginChild(fmt::format("ft-list-{}", side).c_str(), ImVec2(0, 0), false);
  const bool ctrl = ImGui::GetIO().KeyCtrl;
  const bool shift = ImGui::GetIO().KeyShift;
  std::optional<std::size_t> clicked;
  bool clicked_ctrl = false;
  // Only the rows in sight are laid out: a host may list any number.
  const std::size_t rows = std::min<std::size_t>(pane.entries.size(), INT_MAX);
  ImGuiListClipper clipper;
  clipper.Begin(static_cast<int>(rows));
  for (std::size_t i = next_row_in_sight(clipper, 0, rows); i < rows;
       i = next_row_in_sight(clipper, i + 1, rows)) {
    const FileEntry& entry = pane.entries[i];
    ImGui::PushID(static_cast<int>(i));
    bool ticked = pane.selected.contains(entry.name);
    if (widgets::tweaked_checkbox(ctx, ticked, "##tick", doc.buttons.checkbox_radius)) {
      clicked = i;
      clicked_ctrl = true;
    }
    ImGui::SameLine();
    const float row = ImGui::GetContentRegionAvail().x;
    const float width = std::max(entry.is_dir ? row : row - 70.0F, 40.0F);
    // A line feed would break the row and a NUL cut the name.
    const std::string text =
        fmt::format("{} {}", entry.is_dir ? "\xF0\x9F\x93\x81" : "\xF0\x9F\x93\x84",
                    zk::net::shown_peer_text(entry.name, kShownNameChars));
    // 📁 and 📄 are beyond the toolkit's 16-bit characters: drawn as the symbols' glyphs.
    const std::string shown = widgets::display_text(text);
    bool chosen = false;
    {
      const widgets::SymbolsFont symbols(ctx, shell::TextStyle::Body);
      chosen = ImGui::Selectable(shown.c_str(), pane.selected.contains(entry.name),
                                 ImGuiSelectableFlags_AllowDoubleClick, ImVec2(width, 0));
    }
    if (chosen) {
      if (entry.is_dir && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
        request = {PaneRequest::Kind::Open, entry.name};
      } else {
        clicked = i;
      }
    }
    widgets::record_last_item("selectable", text, {}, pane.selected.contains(entry.name));
    if (!entry.is_dir) {
      ImGui::SameLine();
      coloured(format_size(entry.size), muted);
    }
    ImGui::PopID();
  }
  ImGui::EndChild();
  if (clicked) pane.click(*clicked, clicked_ctrl || ctrl, clicked_ctrl ? false : shift);
  ImGui::PopID();
  return request;
}

void FileTransferWindow::take_request(const FileLink& link, const PaneRequest& request,
                                      bool remote_side) {
  using Kind = PaneRequest::Kind;
  if (request.kind == Kind::None) return;
  if (!remote_side) {
    switch (request.kind) {
      case Kind::Parent: {
        // This computer has no drives: above the root folder is the root folder.
        const fs::path parent = fs::path(local.path).parent_path();
        open_local(parent.empty() ? std::string("/") : parent.string());
        return;
      }
      case Kind::Home:
        if (!home_.empty()) open_local(home_.string());
        return;
      case Kind::Refresh:
        open_local(local.path);
        return;
      case Kind::Open:
        open_local(request.path.starts_with('/') ? request.path
                                                 : (fs::path(local.path) / request.path).string());
        return;
      case Kind::None:
        return;
    }
  }
  std::string path;
  switch (request.kind) {
    case Kind::Parent:
      path = util::parent_path(remote.path);
      break;
    case Kind::Home:
      break;
    case Kind::Refresh:
      path = remote.path;
      break;
    case Kind::Open:
      path = request.path;
      break;
    case Kind::None:
      return;
  }
  awaited_listings.push_back({path, std::nullopt});
  send_request(link, zk::proto::to_host::ListFolder{path});
}

void FileTransferWindow::bottom_panel(shell::GuiContext& ctx, const FileLink& link) {
  const Tweaks& doc = *tweaks::current();
  (void)link;
  widgets::label(ctx, tweaks::text("Transfers"));
  if (unfinished(transfers) > 0) {
    ImGui::SameLine();
    widgets::label(ctx, fmt::format(fmt::runtime(tweaks::text("{} in progress")),
                                    unfinished_count(transfers)));
  }
  ImGui::SameLine();
  if (widgets::button(ctx, tweaks::text("Cancel"), tweaks::text("Close the file transfer"))) {
    if (unfinished(transfers) > 0)
      close_asked = true;
    else
      close_now = true;
  }
  ImGui::SameLine();
  if (widgets::button(ctx, tweaks::text("Clear"))) clear();

  for (const auto& [id, record] : transfers) {
    if (record.finished) continue;
    const float fraction =
        record.total == 0 ? 0.0F
                          : std::min(1.0F, static_cast<float>(static_cast<double>(record.done) /
                                                              static_cast<double>(record.total)));
    const std::string text = fmt::format("{} {}  {} / {}", arrow(record.upload), record.name,
                                         format_size(record.done), format_size(record.total));
    ImGui::PushStyleColor(ImGuiCol_PlotHistogram, shell::to_imgui_vec4(doc.colors.mint_500));
    ImGui::ProgressBar(fraction, ImVec2(-FLT_MIN, 0), text.c_str());
    widgets::record_last_item("progress", text, fmt::format("{:.3f}", fraction));
    ImGui::PopStyleColor();
  }

  ImGui::BeginChild("ft-log-lines", ImVec2(0, 0), false);
  if (log_lines.empty()) {
    ImGui::PushTextWrapPos(0.0F);
    widgets::label(ctx, tweaks::text("Select files and folders on one side and press \xE2\x96\xB6 "
                                     "or \xE2\x97\x80 to copy them across, or drop them on this "
                                     "window to send them."));
    ImGui::PopTextWrapPos();
  }
  for (const LogLine& line : log_lines) {
    const auto whole = static_cast<std::uint64_t>(std::max(line.t, 0.0F));
    const std::string text = fmt::format("[{:02}:{:02}] {}", whole / 60, whole % 60, line.text);
    if (line.level == 1)
      coloured(text, doc.colors.mint_600);
    else if (line.level == 2)
      coloured(text, doc.colors.danger);
    else
      widgets::label(ctx, text);
  }
  ImGui::EndChild();
}

void FileTransferWindow::central_area(shell::GuiContext& ctx, const FileLink& link, bool allowed) {
  const Tweaks& doc = *tweaks::current();
  if (!allowed) {
    coloured(tweaks::text("File transfer needs control access to this computer."),
             doc.colors.danger);
    return;
  }
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  const float width = std::max((avail.x - 70.0F) / 2.0F, kLeastPaneWidth);
  const shell::Colour muted = doc.dark.muted;

  ImGui::BeginChild("ft-local", ImVec2(width, avail.y), true);
  const PaneRequest local_request =
      show_file_pane(ctx, local, tweaks::text("This computer"), "local", muted);
  ImGui::EndChild();
  ImGui::SameLine();

  ImGui::BeginGroup();
  const float space = std::round((avail.y / 2.0F - 50.0F) * 32.0F) / 32.0F;
  ImGui::Dummy(ImVec2(kMiddleWidth, std::max(space, 0.0F)));
  const std::string peer = peer_name.empty() ? tweaks::text("the remote computer") : peer_name;
  ImGui::PushFont(ctx.font(shell::FontId{20.0F, shell::FontFamily::proportional()}));
  const bool send = enabled_button(
      ctx, tweaks::text("\xE2\x96\xB6"), !local.selected.empty() && !remote.path.empty(),
      fmt::format(fmt::runtime(tweaks::text("Send the selection to {}")), peer));
  ImGui::Dummy(ImVec2(kMiddleWidth, 12.0F));
  const bool fetch = enabled_button(ctx, tweaks::text("\xE2\x97\x80"), !remote.selected.empty(),
                                    tweaks::text("Fetch the selection to this computer"));
  ImGui::PopFont();
  ImGui::EndGroup();
  ImGui::SameLine();

  ImGui::BeginChild("ft-remote", ImVec2(width, avail.y), true);
  const PaneRequest remote_request =
      show_file_pane(ctx, remote, peer_name.empty() ? tweaks::text("Remote computer") : peer_name,
                     "remote", muted);
  ImGui::EndChild();

  if (send) start_transfer(link, true);
  if (fetch) start_transfer(link, false);
  take_request(link, local_request, false);
  if (remote_request.kind == PaneRequest::Kind::Open && !remote_request.path.empty() &&
      !remote_request.path.starts_with('/') && !remote_request.path.starts_with('\\') &&
      !(remote_request.path.size() >= 2 && remote_request.path[1] == ':')) {
    // A double click names the folder alone.
    take_request(
        link, {PaneRequest::Kind::Open, remote_child_path(remote.path, remote_request.path)}, true);
  } else {
    take_request(link, remote_request, true);
  }
}

void FileTransferWindow::close_dialog(shell::GuiContext& ctx, const FileLink& link) {
  if (!close_asked) return;
  if (begin_dialog(tweaks::text("Close the file transfer?"))) {
    widgets::label(ctx, fmt::format(fmt::runtime(tweaks::text(
                                        "{} transfer(s) are still running: closing stops them "
                                        "half way.")),
                                    unfinished(transfers)));
    const std::string close = tweaks::text("Close anyway");
    if (theme::danger_button(ctx, close)) {
      // Closing really stops them: nothing half-copied is left on either side.
      cancel_all(link);
      close_now = true;
      close_asked = false;
    }
    widgets::record_last_item("button", close);
    ImGui::SameLine();
    if (widgets::button(ctx, tweaks::text("Keep copying"))) {
      close_asked = false;
      close_now = false;
    }
  }
  ImGui::End();
}

void FileTransferWindow::conflict_dialog(shell::GuiContext& ctx, const FileLink& link) {
  if (!conflict) return;
  std::optional<ConflictAnswer> answer;
  if (begin_dialog(tweaks::text("Files already exist"))) {
    widgets::label(
        ctx,
        fmt::format(fmt::runtime(tweaks::text("{} of the selected items already exist {}:")),
                    conflict->existing.size(),
                    tweaks::text(conflict->send ? "on the remote computer" : "on this computer")));
    for (std::size_t i = 0; i < conflict->existing.size() && i < kConflictNamesShown; ++i)
      widgets::label(ctx, fmt::format("  {}", conflict->existing[i]));
    if (conflict->existing.size() > kConflictNamesShown)
      widgets::label(ctx, fmt::format(fmt::runtime(tweaks::text("  \xE2\x80\xA6 and {} more")),
                                      conflict->existing.size() - kConflictNamesShown));
    ImGui::Dummy(ImVec2(0, 6.0F));
    const std::string replace = tweaks::text("Replace them");
    if (theme::primary_button(ctx, replace)) answer = ConflictAnswer::Replace;
    widgets::record_last_item("button", replace);
    ImGui::SameLine();
    if (widgets::button(ctx, tweaks::text("Skip them"))) answer = ConflictAnswer::Skip;
    ImGui::SameLine();
    if (widgets::button(ctx, tweaks::text("Cancel"))) answer = ConflictAnswer::Cancel;
  }
  ImGui::End();
  if (answer) answer_conflict(link, *answer);
}

void FileTransferWindow::ui(shell::GuiContext& ctx, const FileLink& link, bool allowed) {
  frame_work(link, allowed);
  const PushedVisuals look(files_visuals());
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  const float log_height = std::clamp(170.0F, 90.0F, std::min(420.0F, avail.y * 0.6F));
  ImGui::BeginChild("ft-main", ImVec2(0, std::max(avail.y - log_height, 100.0F)), false);
  central_area(ctx, link, allowed);
  ImGui::EndChild();
  ImGui::BeginChild("ft-log", ImVec2(0, 0), true);
  bottom_panel(ctx, link);
  ImGui::EndChild();
  close_dialog(ctx, link);
  conflict_dialog(ctx, link);
}

}  // namespace zorvik::gui::files
