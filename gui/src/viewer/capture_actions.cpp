// The window's screenshot, recording and display actions; their outcome is a notice.
#include <fmt/format.h>

#include "zk/base/log.hpp"
#include "zorvik/gui/tweaks_lookup.hpp"
#include "zorvik/gui/viewer/session_window.hpp"
#include "zorvik/host/data_dirs.hpp"

namespace zorvik::gui::viewer {

namespace {

constexpr std::string_view kTarget = "zorvik::gui::viewer";
using namespace std::chrono_literals;

}  // namespace

std::string SessionWindow::capture_name() const {
  return remote_name_.empty() ? target_text(request_.route) : remote_name_;
}

void SessionWindow::take_screenshot() {
  // Read at the click: a folder changed in the settings counts from the next one.
  std::filesystem::path folder = context_.settings->capture_folders.get().screenshots;
  if (folder.empty()) folder = default_screenshot_dir();
  auto saved = session_.save_screenshot(folder, capture_name());
  if (saved) {
    notices_.push_back(TimedNotice{
        fill_placeholders(tweaks::text("Screenshot saved: {}"), saved->string()), clock(), 6s});
  } else {
    notices_.push_back(TimedNotice{
        fill_placeholders(tweaks::text("Screenshot failed: {}"), saved.error().chained_text()),
        clock(), 10s});
  }
}

void SessionWindow::toggle_recording() {
  if (auto stopped = session_.shared->stop_recording(&session_.outgoing)) {
    if (*stopped) {
      notices_.push_back(
          TimedNotice{fill_placeholders(tweaks::text("Recording saved: {}"), (*stopped)->string()),
                      clock(), 8s});
    } else {
      notices_.push_back(TimedNotice{
          fill_placeholders(tweaks::text("Recording failed: {}"), stopped->error().chained_text()),
          clock(), 10s});
    }
    return;
  }
  std::filesystem::path folder = context_.settings->capture_folders.get().recordings;
  if (folder.empty()) folder = default_recording_dir();
  auto started = session_.start_recording(folder, capture_name());
  if (!started) {
    notices_.push_back(TimedNotice{
        fill_placeholders(tweaks::text("Cannot record: {}"), started.error().chained_text()),
        clock(), 10s});
    return;
  }
  zk::log::info(kTarget, "session window {}: recording to {}", number_, started->string());
  notices_.push_back(
      TimedNotice{fill_placeholders(tweaks::text("Recording the screen and its sound to {}"),
                                    started->string()),
                  clock(), 6s});
}

void SessionWindow::select_display(const zk::proto::DisplayInfo& display) {
  zk::log::info(kTarget, "session window {}: showing monitor {} ({})", number_, display.index + 1,
                display.name);
  shown_display_ = display.index;
  port().display(display.index);
  const std::string key = remote_key();
  std::lock_guard lock(context_.last_displays->mutex);
  auto& map = context_.last_displays->displays;
  if (auto it = map.find(key);
      it != map.end() && it->second.index == display.index && it->second.name == display.name)
    return;
  map[key] = settings::RememberedDisplay{display.index, display.name};
  context_.last_displays->changed = true;
}

}  // namespace zorvik::gui::viewer
