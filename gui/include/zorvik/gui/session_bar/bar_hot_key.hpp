// The drawing hot key, Ctrl + Alt + D, held on the whole screen while the bar lives: grabbed on
// the root window over an X connection of its own and read without waiting in every frame.
#pragma once

#include <cstddef>
#include <memory>

#include "zk/base/error.hpp"

namespace zorvik::gui::session_bar {

inline constexpr const char* kDrawingKeysText = "Ctrl + Alt + D";

class DrawingKeys {
 public:
  virtual ~DrawingKeys() = default;
  // Takes the combination; fails when another program holds it.
  virtual zk::Status grab() = 0;
  // Presses since the last call; releases are not counted.
  virtual std::size_t take_presses() = 0;
};

// A connection of its own to the display in DISPLAY.
zk::Result<std::unique_ptr<DrawingKeys>> connect_drawing_keys();

}  // namespace zorvik::gui::session_bar
