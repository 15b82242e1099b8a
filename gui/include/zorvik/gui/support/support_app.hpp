// The support window: the program's main window when it is not a session bar.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zk/base/error.hpp"
#include "zorvik/gui/shell/gui_context.hpp"
#include "zorvik/gui/shell/native_window.hpp"
#include "zorvik/gui/viewer/session_window.hpp"

namespace zorvik::gui::support {

// Opens "Zorvik Support" and returns when it has closed; an error when no window can be opened.
zk::Status run_support_app(const std::string& relay, const std::optional<std::string>& connect,
                           bool share);

// The window's options: title, class "zorvik-support", the tweaks' sizes, the logo as icon.
shell::NativeOptions support_window_options();

// The header row: logo, name, beta badge and tagline. `logo_texture` is loaded on first use.
void header_row(shell::GuiContext& ctx, std::optional<shell::Texture>& logo_texture);

// What session windows opened from the support window are made with.
struct SessionSetup {
  // Copied into each window; its map of remembered displays is made anew for each.
  viewer::ViewerContext context;
  zk::client::Identity identity;
  std::uint8_t quality = 1;
};

class SupportApp final : public shell::App {
 public:
  // Installs the theme: the light palette until the system's theme is read.
  explicit SupportApp(shell::GuiContext& ctx, std::optional<SessionSetup> sessions = {});
  void update(shell::GuiContext& ctx) override;
  // Closes every session window.
  void on_exit() override;

  // A session window for `route`, shown from the next frame on.
  void open_session(zk::client::Route route);

 private:
  bool dark_ = false;
  std::optional<shell::Texture> logo_texture_;
  std::optional<SessionSetup> sessions_setup_;
  std::vector<std::shared_ptr<viewer::SharedWindow>> sessions_;
  std::uint64_t next_number_ = 1;
};

}  // namespace zorvik::gui::support
