#include "zorvik/gui/viewer/terminal_colours.hpp"

#include <utility>

namespace zorvik::gui::viewer {

namespace {

constexpr Colour kBase16[16] = {
    {0x1E, 0x24, 0x22, 255}, {0xE0, 0x5A, 0x5A, 255}, {0x4F, 0xC3, 0x8A, 255},
    {0xE0, 0xB8, 0x4F, 255}, {0x5A, 0x9B, 0xE0, 255}, {0xB8, 0x7A, 0xD6, 255},
    {0x4F, 0xC0, 0xC3, 255}, {0xC9, 0xD4, 0xD0, 255}, {0x5C, 0x6B, 0x66, 255},
    {0xFF, 0x7A, 0x7A, 255}, {0x7A, 0xE8, 0xAE, 255}, {0xFF, 0xD8, 0x6E, 255},
    {0x7F, 0xB8, 0xFF, 255}, {0xD6, 0x9C, 0xF2, 255}, {0x7A, 0xE0, 0xE3, 255},
    {0xF5, 0xFA, 0xF8, 255},
};

std::uint8_t cube_level(int v) {
  return static_cast<std::uint8_t>(v == 0 ? 0 : 55 + 40 * v);
}

Colour resolve(const TerminalColour& c, Colour fallback, bool bold_brightens) {
  switch (c.kind) {
    case TerminalColour::Kind::Default:
      return fallback;
    case TerminalColour::Kind::Index:
      return palette_colour(bold_brightens && c.a < 8 ? static_cast<std::uint8_t>(c.a + 8) : c.a);
    case TerminalColour::Kind::Rgb:
      return Colour{c.a, c.g, c.b, 255};
  }
  return fallback;
}

}  // namespace

Colour palette_colour(std::uint8_t index) {
  if (index < 16) return kBase16[index];
  if (index < 232) {
    const int i = index - 16;
    return Colour{cube_level(i / 36), cube_level(i / 6 % 6), cube_level(i % 6), 255};
  }
  const auto grey = static_cast<std::uint8_t>(8 + 10 * (index - 232));
  return Colour{grey, grey, grey, 255};
}

RunColours run_colours(const RunStyle& style) {
  RunColours out{resolve(style.fg, kTerminalForeground, style.bold),
                 resolve(style.bg, kTerminalBackground, false)};
  if (style.inverse) std::swap(out.fg, out.bg);
  return out;
}

}  // namespace zorvik::gui::viewer
