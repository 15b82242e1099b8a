// Which characters of the texts a window draws its font lacks, as the window would draw them.
#pragma once

#include <imgui.h>

#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "zorvik/gui/widgets/symbols.hpp"

namespace zorvik::gui::testing {

// Each character missing from `font`, as "U+XXXX of "text"", after the symbols are mapped to
// the glyphs the widgets draw them with; none when the font has them all.
inline std::vector<std::string> missing_glyphs(ImFont* font, const std::set<std::string>& texts) {
  std::vector<std::string> missing;
  for (const auto& text : texts) {
    const std::string drawn = widgets::display_text(text);
    for (const char* p = drawn.c_str(); *p;) {
      unsigned int c = 0;
      p += ImTextCharFromUtf8(&c, p, nullptr);
      if (c == '\n') continue;
      if (font->FindGlyphNoFallback(static_cast<ImWchar>(c)) == nullptr)
        missing.push_back(fmt::format("U+{:04X} of \"{}\"", c, text));
    }
  }
  return missing;
}

}  // namespace zorvik::gui::testing
