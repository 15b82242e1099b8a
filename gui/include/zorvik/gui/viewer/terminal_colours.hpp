// The terminal's own colour scheme: its background and text colours, the 256-colour palette
// and the colours a run of cells is painted in.
#pragma once

#include <cstdint>

#include "zk/base/colour_text.hpp"

namespace zorvik::gui::viewer {

using Colour = zk::base::Colour;

inline constexpr Colour kTerminalBackground{0x0D, 0x1A, 0x15, 255};
inline constexpr Colour kTerminalForeground{0xDC, 0xE8, 0xE3, 255};
inline constexpr Colour kScrollNoticeFill{0xF2, 0xC1, 0x4E, 255};
inline constexpr std::uint8_t kFocusedCursorAlpha = 217;

// A cell's colour as the shell set it.
struct TerminalColour {
  enum class Kind : std::uint8_t { Default, Index, Rgb };
  Kind kind = Kind::Default;
  // The palette index, or red, green and blue.
  std::uint8_t a = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;

  static constexpr TerminalColour index(std::uint8_t i) { return {Kind::Index, i, 0, 0}; }
  static constexpr TerminalColour rgb(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    return {Kind::Rgb, red, green, blue};
  }
  friend bool operator==(const TerminalColour&, const TerminalColour&) = default;
};

// 0-15 the scheme's own, 16-231 the 6x6x6 cube, 232-255 the greys.
Colour palette_colour(std::uint8_t index);

// What decides the colours and the underline of a run of cells. Dim is not among them: the
// terminal model keeps no dim attribute.
struct RunStyle {
  TerminalColour fg;
  TerminalColour bg;
  bool bold = false;
  bool underline = false;
  bool inverse = false;
  friend bool operator==(const RunStyle&, const RunStyle&) = default;
};

struct RunColours {
  Colour fg;
  Colour bg;
  friend bool operator==(const RunColours&, const RunColours&) = default;
};

// Bold text of the eight first palette colours takes the bright ones; inverse swaps the two.
RunColours run_colours(const RunStyle& style);

}  // namespace zorvik::gui::viewer
