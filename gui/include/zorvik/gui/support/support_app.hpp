// The support window: the program's main window when it is not a session bar.
#pragma once

#include <optional>
#include <string>

#include "zk/base/error.hpp"
#include "zorvik/gui/shell/gui_context.hpp"
#include "zorvik/gui/shell/native_window.hpp"

namespace zorvik::gui::support {

// Opens "Zorvik Support" and returns when it has closed; an error when no window can be opened.
zk::Status run_support_app(const std::string& relay, const std::optional<std::string>& connect,
                           bool share);

// The window's options: title, class "zorvik-support", the tweaks' sizes, the logo as icon.
shell::NativeOptions support_window_options();

// The header row: logo, name, beta badge and tagline. `logo_texture` is loaded on first use.
void header_row(shell::GuiContext& ctx, std::optional<shell::Texture>& logo_texture);

class SupportApp final : public shell::App {
 public:
  // Installs the theme: the light palette until the system's theme is read.
  explicit SupportApp(shell::GuiContext& ctx);
  void update(shell::GuiContext& ctx) override;
  void on_exit() override;

 private:
  bool dark_ = false;
  std::optional<shell::Texture> logo_texture_;
};

}  // namespace zorvik::gui::support
