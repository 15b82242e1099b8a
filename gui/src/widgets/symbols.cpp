#include "zorvik/gui/widgets/symbols.hpp"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <utility>

#include "zk/base/utf8.hpp"
#include "zorvik/gui/shell/extra_glyphs.hpp"
#include "zorvik/gui/shell/toolkit_text.hpp"

namespace zorvik::gui::widgets {

namespace {

// Emoji and the Font Awesome 4 glyph drawn for it.
constexpr std::array<std::pair<std::string_view, char32_t>, 16> kGlyphs{{
    {"💬", 0xF075},     // comment
    {"📁", 0xF07B},     // folder
    {"🔒", 0xF023},     // lock
    {"📋", 0xF0EA},     // clipboard
    {"📷", 0xF030},     // camera
    {"🖵", 0xF108},  // desktop
    {"✋", 0xF256},     // hand
    {"⏹", 0xF04D},   // stop
    {"⏺", 0xF111},   // circle
    {"⚠", 0xF071},     // warning
    {"✖", 0xF00D},     // times
    {"⌨", 0xF11C},     // keyboard
    {"📎", 0xF0C6},     // paperclip
    {"📄", 0xF15B},     // file
    {"🏠", 0xF015},     // home
    {"🙋", 0xF0A6},     // hand-o-up: a raised hand
}};

}  // namespace

std::string display_text(std::string_view label) {
  std::string out;
  out.reserve(label.size());
  for (std::size_t i = 0; i < label.size();) {
    // Every symbol starts with a byte beyond ASCII: a long plain label is copied, not searched.
    if (static_cast<unsigned char>(label[i]) < 0x80) {
      out += label[i++];
      continue;
    }
    const std::string_view rest = label.substr(i);
    const auto it = std::find_if(kGlyphs.begin(), kGlyphs.end(),
                                 [&](const auto& g) { return rest.starts_with(g.first); });
    if (it != kGlyphs.end()) {
      zk::base::append_utf8(out, it->second);
      i += it->first.size();
      continue;
    }
    // Any other character as the toolkit holds it, its glyph added to the atlas when missing.
    const auto [c, length] = shell::next_code_point(rest);
    if (length > 1 && (c > 0xFFFF || (c >= shell::kFirstStandIn && c <= shell::kLastStandIn))) {
      zk::base::append_utf8(out, shell::toolkit_char(c));
    } else {
      out.append(rest.substr(0, length));
    }
    i += length;
  }
  shell::note_glyphs(out);
  return out;
}

ImFont* symbols_font(shell::GuiContext& ctx, shell::TextStyle style) {
  const auto& styles = ctx.style().text_styles;
  const auto it = styles.find(style);
  const float size = it != styles.end() ? it->second.size : 16.0F;
  return ctx.font(shell::FontId{size, shell::FontFamily::named(kSymbolsFamily)});
}

SymbolsFont::SymbolsFont(shell::GuiContext& ctx, shell::TextStyle style) {
  ImGui::PushFont(symbols_font(ctx, style));
}

SymbolsFont::~SymbolsFont() {
  ImGui::PopFont();
}

}  // namespace zorvik::gui::widgets
