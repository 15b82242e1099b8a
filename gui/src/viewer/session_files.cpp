// The session window's file transfer: its state made once, the listings and transfer updates
// handed to it, and its drawing as the whole of a files-only window or a window of its own.
#include <imgui.h>

#include <cstdlib>

#include <fmt/format.h>

#include "zorvik/gui/viewer/session_window.hpp"

namespace zorvik::gui::viewer {

namespace {
constexpr float kFilesWidth = 1000.0F, kFilesHeight = 640.0F;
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
  if (area) {
    ImGui::SetCursorScreenPos(ImVec2(area->min_x + 8.0F, area->min_y + 8.0F));
    ImGui::BeginChild(fmt::format("files-{}", number_).c_str(),
                      ImVec2(area->max_x - area->min_x - 16.0F, area->max_y - area->min_y - 16.0F));
    files_->ui(ctx, link, files_allowed());
    ImGui::EndChild();
  } else {
    ImGui::SetNextWindowSize(ImVec2(kFilesWidth, kFilesHeight), ImGuiCond_FirstUseEver);
    const std::string title = fmt::format("File transfer###files-{}", number_);
    bool open = true;
    if (ImGui::Begin(title.c_str(), &open, ImGuiWindowFlags_NoCollapse))
      files_->ui(ctx, link, files_allowed());
    ImGui::End();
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
