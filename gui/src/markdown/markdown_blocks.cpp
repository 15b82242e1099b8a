// Block forms are recognised at the start of each line; a line that is none of them joins the
// paragraph under way with its line break kept.
#include <cstddef>

#include "zk/base/unicode_space.hpp"
#include "zorvik/gui/markdown/markdown_parse.hpp"

namespace zorvik::gui::markdown {

namespace {

// The text after leading white space. Only the front is trimmed: trim_unicode_space trims both
// ends, so its start marks where the front's white space ends.
std::string_view trim_start(std::string_view line) {
  const std::string_view trimmed = zk::base::trim_unicode_space(line);
  if (trimmed.empty()) return {};
  return line.substr(static_cast<std::size_t>(trimmed.data() - line.data()));
}

// Lines at each line feed; CR LF loses both, and a final line feed makes no empty last line.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t lf = text.find('\n');
    if (lf == std::string_view::npos) {
      lines.push_back(text);
      break;
    }
    std::string_view line = text.substr(0, lf);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    text.remove_prefix(lf + 1);
  }
  return lines;
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

class BlockReader {
 public:
  std::vector<MarkdownBlock> read(std::string_view text) {
    const std::vector<std::string_view> lines = split_lines(text);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const std::string_view line = lines[i];
      const std::string_view t = trim_start(line);
      if (t.empty()) {
        flush_paragraph();
      } else if (t.starts_with("```")) {
        flush_paragraph();
        // The fence's own line (a language name) is dropped; an unclosed fence takes the rest.
        std::string code;
        bool first = true;
        for (++i; i < lines.size() && !trim_start(lines[i]).starts_with("```"); ++i) {
          if (!first) code += '\n';
          code += lines[i];
          first = false;
        }
        blocks_.emplace_back(block::Code{std::move(code)});
      } else if (auto level = heading_level(t)) {
        flush_paragraph();
        auto spans = parse_inline(t.substr(static_cast<std::size_t>(level) + 1));
        for (MarkdownSpan& span : spans)
          span.bold = true;
        blocks_.emplace_back(block::Heading{level, std::move(spans)});
      } else if (t.size() >= 2 && (t[0] == '-' || t[0] == '*' || t[0] == '+') && t[1] == ' ') {
        flush_paragraph();
        blocks_.emplace_back(block::Bullet{parse_inline(t.substr(2))});
      } else if (std::size_t digits = number_digits(t); digits > 0) {
        flush_paragraph();
        blocks_.emplace_back(
            block::Numbered{std::string(t.substr(0, digits)), parse_inline(t.substr(digits + 2))});
      } else if (t[0] == '>') {
        flush_paragraph();
        blocks_.emplace_back(block::Quote{parse_inline(trim_start(t.substr(1)))});
      } else {
        pending_.push_back(line);
      }
    }
    flush_paragraph();
    return std::move(blocks_);
  }

 private:
  // 1 to 6 number signs and a space, else 0.
  static int heading_level(std::string_view t) {
    std::size_t n = 0;
    while (n < t.size() && t[n] == '#')
      ++n;
    return n >= 1 && n <= 6 && n < t.size() && t[n] == ' ' ? static_cast<int>(n) : 0;
  }

  // 1 to 3 digits followed by ". ", else 0.
  static std::size_t number_digits(std::string_view t) {
    std::size_t n = 0;
    while (n < t.size() && is_digit(t[n]))
      ++n;
    return n >= 1 && n <= 3 && t.substr(n).starts_with(". ") ? n : 0;
  }

  void flush_paragraph() {
    if (pending_.empty()) return;
    std::string joined;
    for (std::size_t i = 0; i < pending_.size(); ++i) {
      if (i > 0) joined += '\n';
      joined += pending_[i];
    }
    pending_.clear();
    blocks_.emplace_back(block::Paragraph{parse_inline(joined)});
  }

  std::vector<std::string_view> pending_;
  std::vector<MarkdownBlock> blocks_;
};

}  // namespace

std::vector<MarkdownBlock> parse_blocks(std::string_view text) {
  return BlockReader().read(text);
}

}  // namespace zorvik::gui::markdown
