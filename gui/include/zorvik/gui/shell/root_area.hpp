// The undecorated ImGui window that covers a whole native window, without padding, border or
// rounding: the root every window's layout is drawn in.
#pragma once

#include <optional>

#include <imgui.h>

namespace zorvik::gui::shell {

class RootArea {
 public:
  // Filled with `fill` when given, else drawn without a background of its own.
  explicit RootArea(const char* id, std::optional<ImU32> fill = std::nullopt,
                    ImGuiWindowFlags extra = 0);
  ~RootArea();
  RootArea(const RootArea&) = delete;
  RootArea& operator=(const RootArea&) = delete;

 private:
  bool filled_;
};

}  // namespace zorvik::gui::shell
