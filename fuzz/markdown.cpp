// Arbitrary bytes as a chat message: parsing and layout end, never add characters, and every
// piece but a lone character too wide for any row stays inside the row.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "zorvik/gui/markdown/markdown_layout.hpp"
#include "zorvik/gui/markdown/markdown_parse.hpp"

namespace md = zorvik::gui::markdown;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto blocks = md::parse_blocks(text);
  std::size_t kept = 0;
  for (const auto& b : blocks) {
    std::visit(
        [&](const auto& block) {
          if constexpr (requires { block.spans; }) {
            for (const auto& span : block.spans)
              kept += span.text.size() + (span.link ? span.link->size() : 0);
          } else {
            kept += block.text.size();
          }
        },
        b);
  }
  if (kept > size) std::abort();

  constexpr float kWidth = 120.0F;
  const md::LayoutStyle style;
  const auto layout = md::layout_markdown(
      blocks, kWidth, style, [](const zorvik::gui::shell::FontId& font, std::string_view t) {
        return ImVec2(static_cast<float>(t.size()) * font.size * 0.5F, font.size);
      });
  for (const auto& piece : layout.texts) {
    const bool lone = piece.text.size() <= 4;
    if (!lone && piece.pos.x + piece.size.x > kWidth + 0.01F) std::abort();
    if (piece.pos.y < 0 || piece.pos.y + piece.size.y > layout.height + 0.01F) std::abort();
  }
  return 0;
}
