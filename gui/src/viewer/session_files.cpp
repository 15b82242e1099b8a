// The session window's file transfer: its state made once, the listings and transfer updates
// handed to it, and its drawing as the whole of a files-only window or a window of its own.
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdlib>

#include <fmt/format.h>

#include "zorvik/gui/viewer/session_window.hpp"

namespace zorvik::gui::viewer {

namespace {
constexpr float kFilesWidth = 1000.0F, kFilesHeight = 640.0F;

// The window in front at `at` (in this window's points), as ImGui finds the one under the
// pointer: windows shown in the last frame or this one, front to back.
ImGuiWindow* front_window_at(ImVec2 at) {
  const ImGuiContext& g = *GImGui;
  for (int i = g.Windows.Size - 1; i >= 0; --i) {
    ImGuiWindow* w = g.Windows[i];
    if (!(w->Active || w->WasActive) || w->Hidden) continue;
    if ((w->Flags & ImGuiWindowFlags_NoMouseInputs) != 0) continue;
    if (w->OuterRectClipped.Contains(at)) return w;
  }
  return nullptr;
}

// The files dropped this frame on `target` (any part of this native window when none).
std::vector<std::filesystem::path> drops_on(shell::GuiContext& ctx, const ImGuiWindow* target,
                                            bool whole_window) {
  std::vector<std::filesystem::path> paths;
  const shell::WindowFrame* frame = ctx.window();
  if (!frame) return paths;
  for (const shell::FileDrop& drop : frame->drops()) {
    if (!whole_window) {
      const ImGuiWindow* hit = front_window_at(ImVec2(drop.x, drop.y));
      if (!target || !hit || hit->RootWindow != target) continue;
    }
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

void SessionWindow::files_step(shell::GuiContext& ctx, const Rect* area) {
  const files::FileLink link{&session_, context_.runtime};
  if (!files_) {
    const char* home = std::getenv("HOME");
    files_ = std::make_unique<files::FileTransferWindow>(
        remote_name_,
        home != nullptr && home[0] == '/' ? std::filesystem::path(home) : std::filesystem::path());
    files_->wake = wake();
    files_->request_home(link);
  }
  // The window's own background is the files look's too, whatever the theme.
  const ImVec4 fill = shell::to_imgui_vec4(files::files_visuals().window_fill);
  if (area) {
    if (auto dropped = drops_on(ctx, nullptr, true); !dropped.empty())
      files_->drop_files(std::move(dropped));
    ImGui::SetCursorScreenPos(ImVec2(area->min_x + 8.0F, area->min_y + 8.0F));
    ImGui::PushStyleColor(ImGuiCol_ChildBg, fill);
    ImGui::BeginChild(fmt::format("files-{}", number_).c_str(),
                      ImVec2(area->max_x - area->min_x - 16.0F, area->max_y - area->min_y - 16.0F));
    files_->ui(ctx, link, files_allowed());
    ImGui::EndChild();
    ImGui::PopStyleColor();
  } else {
    ImGui::SetNextWindowSize(ImVec2(kFilesWidth, kFilesHeight), ImGuiCond_FirstUseEver);
    const std::string title = fmt::format("File transfer###files-{}", number_);
    // Files dropped on this window, or on anything inside it, are for it; those dropped on the
    // picture or on another window are not.
    if (auto dropped = drops_on(ctx, ImGui::FindWindowByName(title.c_str()), false);
        !dropped.empty())
      files_->drop_files(std::move(dropped));
    bool open = true;
    ImGui::PushStyleColor(ImGuiCol_WindowBg, fill);
    if (ImGui::Begin(title.c_str(), &open, ImGuiWindowFlags_NoCollapse))
      files_->ui(ctx, link, files_allowed());
    ImGui::End();
    ImGui::PopStyleColor();
    // The window's own close button asks as "Cancel" does.
    if (!open) {
      if (files_->busy())
        files_->close_asked = true;
      else
        files_->close_now = true;
    }
  }
  if (files_->close_now) {
    files_->close_now = false;
    if (files_only_)
      close();
    else
      files_open_ = false;
  }
  if (files_->busy()) ctx.request_repaint_after(std::chrono::milliseconds(100));
}

}  // namespace zorvik::gui::viewer
