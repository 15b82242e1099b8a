// A chat draft wrapped at its box's width: the toolkit's multi-line box breaks lines only where
// the text has line feeds, so the box is given the draft with line feeds of its own at the wrap
// points, and those are taken out again whatever is typed around them.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik::gui::chat {

// The width of one character as drawn.
using Advance = std::function<float(char32_t)>;

struct WrappedDraft {
  std::string text;
  // Where the wrap's own line feeds are in `text`, in order.
  std::vector<std::size_t> soft;
};

// Lines longer than `width` break after the last space that fits (the spaces stay at the end of
// the line), or before the character that does not fit when a word is longer than the line.
WrappedDraft wrap_draft(std::string_view text, float width, const Advance& advance);

// `text` without the line feeds at `soft`.
std::string unwrap(std::string_view text, const std::vector<std::size_t>& soft);

// A position in the wrapped text as a position in the unwrapped one, and back: a position just
// after a wrap's line feed stays there (the start of the next line).
std::size_t unwrapped_position(std::size_t at, const std::vector<std::size_t>& soft);
std::size_t wrapped_position(std::size_t at, const std::vector<std::size_t>& soft);

// After the box edited `before` (wrapped, with `soft`) into `after`: the wrap's line feeds that
// are still there, found by the text the edit left alone at either end.
std::vector<std::size_t> surviving_soft(std::string_view before,
                                        const std::vector<std::size_t>& soft,
                                        std::string_view after);

}  // namespace zorvik::gui::chat
