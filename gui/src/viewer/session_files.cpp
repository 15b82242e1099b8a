// The session window's file transfer: its state made once, the listings and transfer updates
// handed to it, and its drawing as the whole of a files-only window or in a native window of its
// own, which the main window keeps open beside the session window.
#include <imgui.h>

#include <cstdlib>

#include <fmt/format.h>

#include "zorvik/gui/shell/root_area.hpp"
#include "zorvik/gui/theme.hpp"
#include "zorvik/gui/tweaks_lookup.hpp"
#include "zorvik/gui/viewer/session_window.hpp"

namespace zorvik::gui::viewer {

namespace {
// The files dropped on this native window this frame.
std::vector<std::filesystem::path> drops_on(shell::GuiContext& ctx) {
  std::vector<std::filesystem::path> paths;
  const shell::WindowFrame* frame = ctx.window();
  if (!frame) return paths;
  for (const shell::FileDrop& drop : frame->drops()) {
    for (const std::string& path : drop.paths)
      paths.emplace_back(path);
  }
  return paths;
}
}  // namespace

bool SessionWindow::files_allowed() const {
  if (state_.kind != ConnectionState::Kind::Connected) return false;
  // A files-only session needs the person's yes; a full one control or manage.
  if (files_only_) return file_access_ == 1;
  return access_level_ == 1 || access_level_ == 2;
}

void SessionWindow::ensure_files() {
  if (files_) return;
  const files::FileLink link{&session_, context_.runtime};
  const char* home = std::getenv("HOME");
  files_ = std::make_unique<files::FileTransferWindow>(
      remote_name_,
      home != nullptr && home[0] == '/' ? std::filesystem::path(home) : std::filesystem::path());
  // Work done away from the frames shows in both windows.
  files_->wake = [session = wake(), target = files_wake_target_] {
    session();
    std::shared_ptr<shell::RepaintLink> files_link;
    {
      std::lock_guard lock(target->mutex);
      files_link = target->link;
    }
    if (files_link) files_link->request_repaint();
  };
  files_->request_home(link);
}

void SessionWindow::wake_files_window() const {
  std::shared_ptr<shell::RepaintLink> link;
  {
    std::lock_guard lock(files_wake_target_->mutex);
    link = files_wake_target_->link;
  }
  if (link) link->request_repaint();
}

void SessionWindow::draw_files(shell::GuiContext& ctx, const Rect& area) {
  const files::FileLink link{&session_, context_.runtime};
  // Files dropped anywhere on the native window are for it.
  if (auto dropped = drops_on(ctx); !dropped.empty()) files_->drop_files(std::move(dropped));
  // The window's own background is the files look's too, whatever the theme.
  const ImVec4 fill = shell::to_imgui_vec4(files::files_visuals().window_fill);
  ImGui::SetCursorScreenPos(ImVec2(area.min_x + 8.0F, area.min_y + 8.0F));
  ImGui::PushStyleColor(ImGuiCol_ChildBg, fill);
  ImGui::BeginChild(fmt::format("files-{}", number_).c_str(),
                    ImVec2(area.max_x - area.min_x - 16.0F, area.max_y - area.min_y - 16.0F));
  files_->ui(ctx, link, files_allowed());
  ImGui::EndChild();
  ImGui::PopStyleColor();
}

void SessionWindow::files_step(shell::GuiContext& ctx, const Rect& area) {
  ensure_files();
  draw_files(ctx, area);
  if (files_->close_now) {
    files_->close_now = false;
    close();
  }
  if (files_->busy()) ctx.request_repaint_after(std::chrono::milliseconds(100));
}

void SessionWindow::files_work(shell::GuiContext& ctx) {
  if (files_only_) return;
  const bool shown = files_window_shown();
  if (shown) ensure_files();
  if (files_ && (shown || files_->busy())) {
    // Shown or hidden, the transfers go on: what waits to be asked for or sent is handed out
    // here too, whether or not the file transfer window draws a frame.
    files_->frame_work(files::FileLink{&session_, context_.runtime}, files_allowed());
    if (files_->busy()) ctx.request_repaint_after(std::chrono::milliseconds(100));
  }
  // The main window keeps the file transfer window open: it is asked for a frame at once when
  // the window comes or goes.
  if (shown != files_window_kept_) {
    files_window_kept_ = shown;
    if (shell::WindowFrame* frame = ctx.window()) frame->request_root_repaint();
  }
}

bool SessionWindow::files_window_shown() const {
  return !files_only_ && files_open_ && open_ && state_.kind == ConnectionState::Kind::Connected;
}

std::optional<shell::NativeOptions> SessionWindow::files_window_options() const {
  if (!files_window_shown()) return std::nullopt;
  const Tweaks& doc = *tweaks::current();
  shell::NativeOptions options;
  options.title = fmt::format("File transfer — {} — Zorvik",
                              remote_name_.empty() ? target_text(request_.route) : remote_name_);
  options.app_id = "zorvik-files";
  options.inner_size = doc.windows.files;
  options.min_inner_size = doc.windows.files_min;
  options.icon = theme::logo(64);
  options.icon_size = 64;
  options.clear_colour = shell::to_imgui_vec4(files::files_visuals().window_fill);
  return options;
}

void SessionWindow::files_window_ui(shell::GuiContext& ctx) {
  widgets::FrameRecord record;
  struct Keep {
    SessionWindow& w;
    shell::GuiContext& ctx;
    widgets::FrameRecord& record;
    // After everything was drawn: the tweaks' hover texts, and the record kept for the tests.
    ~Keep() {
      tweaks::show_hovers(ctx, record.widgets());
      w.files_widgets_ = record.take();
    }
  } keep{*this, ctx, record};
  {
    std::lock_guard lock(files_wake_target_->mutex);
    files_wake_target_->link = ctx.repaint_link();
  }
  if (!files_window_shown()) return;
  ensure_files();
  shell::WindowFrame* frame = ctx.window();
  {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    shell::RootArea root(
        fmt::format("##files-window-{}", number_).c_str(),
        ImGui::ColorConvertFloat4ToU32(shell::to_imgui_vec4(files::files_visuals().window_fill)));
    draw_files(ctx, Rect{viewport->Pos.x, viewport->Pos.y, viewport->Pos.x + viewport->Size.x,
                         viewport->Pos.y + viewport->Size.y});
  }
  // The window's own close button asks as "Cancel" does.
  if (frame && frame->close_requested()) {
    if (files_->busy())
      files_->close_asked = true;
    else
      files_->close_now = true;
  }
  if (files_->close_now) {
    files_->close_now = false;
    files_open_ = false;
    if (frame) frame->request_root_repaint();
  }
  ctx.request_repaint_after(std::chrono::milliseconds(files_->busy() ? 100 : 500));
}

}  // namespace zorvik::gui::viewer
