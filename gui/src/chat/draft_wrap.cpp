#include "zorvik/gui/chat/draft_wrap.hpp"

#include <algorithm>

#include "zorvik/gui/shell/toolkit_text.hpp"

namespace zorvik::gui::chat {

WrappedDraft wrap_draft(std::string_view text, float width, const Advance& advance) {
  // Break points, as offsets into `text`.
  std::vector<std::size_t> breaks;
  std::size_t line_start = 0;
  float x = 0.0F;
  // Where the last word after a space began, and how far along the line it was.
  std::size_t word = 0;
  float x_at_word = 0.0F;
  bool after_space = false;
  for (std::size_t i = 0; i < text.size();) {
    const auto [c, length] = shell::next_code_point(text.substr(i));
    if (c == '\n') {
      line_start = i + length;
      x = 0.0F;
      word = 0;
      after_space = false;
      i += length;
      continue;
    }
    const float w = advance(c);
    if (c == ' ' || c == '\t') {
      // Spaces may hang past the edge: the break comes before the next word.
      x += w;
      after_space = true;
      i += length;
      continue;
    }
    if (after_space) {
      word = i;
      x_at_word = x;
      after_space = false;
    }
    if (x + w > width && i > line_start) {
      if (word > line_start) {
        breaks.push_back(word);
        x -= x_at_word;
        line_start = word;
      } else {
        breaks.push_back(i);
        x = 0.0F;
        line_start = i;
      }
      word = 0;
    }
    x += w;
    i += length;
  }
  WrappedDraft out;
  out.text.reserve(text.size() + breaks.size());
  std::size_t from = 0;
  for (const std::size_t at : breaks) {
    out.text.append(text.substr(from, at - from));
    out.soft.push_back(out.text.size());
    out.text += '\n';
    from = at;
  }
  out.text.append(text.substr(from));
  return out;
}

std::string unwrap(std::string_view text, const std::vector<std::size_t>& soft) {
  std::string out;
  out.reserve(text.size());
  std::size_t from = 0;
  for (const std::size_t at : soft) {
    if (at < from || at >= text.size()) continue;
    out.append(text.substr(from, at - from));
    from = at + 1;
  }
  out.append(text.substr(std::min(from, text.size())));
  return out;
}

std::size_t unwrapped_position(std::size_t at, const std::vector<std::size_t>& soft) {
  const auto before =
      static_cast<std::size_t>(std::lower_bound(soft.begin(), soft.end(), at) - soft.begin());
  return at - before;
}

std::size_t wrapped_position(std::size_t at, const std::vector<std::size_t>& soft) {
  // The k-th break sits at soft[k], after k earlier ones: it stands before unwrapped offset
  // soft[k] - k, and a position at that offset goes after it.
  std::size_t count = 0;
  for (std::size_t k = 0; k < soft.size(); ++k)
    if (soft[k] - k <= at) ++count;
  return at + count;
}

std::vector<std::size_t> surviving_soft(std::string_view before,
                                        const std::vector<std::size_t>& soft,
                                        std::string_view after) {
  if (before == after) return soft;
  std::size_t prefix = 0;
  const std::size_t shorter = std::min(before.size(), after.size());
  while (prefix < shorter && before[prefix] == after[prefix])
    ++prefix;
  std::size_t suffix = 0;
  while (suffix < shorter - prefix &&
         before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix])
    ++suffix;
  std::vector<std::size_t> kept;
  for (const std::size_t at : soft) {
    if (at < prefix) {
      kept.push_back(at);
    } else if (at >= before.size() - suffix) {
      kept.push_back(at - before.size() + after.size());
    }
  }
  return kept;
}

}  // namespace zorvik::gui::chat
