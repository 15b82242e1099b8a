// Labels keep their emoji (💬 📁 🔒 📋 📷 🖵 ✋ 🙋 ⏹ ⏺ ⚠ ✖ ⌨) as the system's texts;
// the toolkit's 16-bit characters cannot draw the ones beyond U+FFFF and the text fonts lack the
// others, so they are drawn as Font Awesome glyphs of the "Symbols" family.
#pragma once

#include <string>
#include <string_view>

#include "zorvik/gui/shell/gui_context.hpp"

namespace zorvik::gui::widgets {

inline constexpr const char* kSymbolsFamily = "Symbols";
// The font data name of Font Awesome, and its file (Debian's fonts-font-awesome).
inline constexpr const char* kSymbolsFont = "Font Awesome";
inline constexpr const char* kSymbolsFontFile =
    "/usr/share/fonts/truetype/font-awesome/fontawesome-webfont.ttf";

// `label` with each of those emoji replaced by its glyph's private-use character and every other
// character beyond U+FFFF by its stand-in (shell/toolkit_text.hpp); the characters the atlas
// lacks are added to it for the frames that follow. Every text from outside is drawn through it.
std::string display_text(std::string_view label);

// The text style's font of the symbols family (the style's own while the family is missing).
ImFont* symbols_font(shell::GuiContext& ctx, shell::TextStyle style);

// Pushes that font for its lifetime.
class SymbolsFont {
 public:
  SymbolsFont(shell::GuiContext& ctx, shell::TextStyle style);
  ~SymbolsFont();
  SymbolsFont(const SymbolsFont&) = delete;
  SymbolsFont& operator=(const SymbolsFont&) = delete;
};

}  // namespace zorvik::gui::widgets
