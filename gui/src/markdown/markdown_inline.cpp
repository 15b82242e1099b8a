// Inline styles: three switches (bold, italic, strike) that a marker turns on only when the
// same marker comes again later, inline code between backticks, and links. Every closing
// character is found through one scan made beforehand, so no text costs more than linear time.
#include <unicode/uchar.h>

#include <array>
#include <cstdint>

#include "zk/base/utf8.hpp"
#include "zorvik/gui/markdown/markdown_parse.hpp"

namespace zorvik::gui::markdown {

namespace {

constexpr std::uint32_t kNone = UINT32_MAX;
constexpr std::string_view kEscapable = "\\`*_~[]()#";

// Where each closing character next stands, and where each marker last starts.
struct Closers {
  std::vector<std::uint32_t> next_backtick, next_bracket, next_paren;
  std::size_t last_double_star = std::string_view::npos;
  std::size_t last_double_underscore = std::string_view::npos;
  std::size_t last_double_tilde = std::string_view::npos;
  std::size_t last_star = std::string_view::npos;
  std::size_t last_underscore = std::string_view::npos;

  explicit Closers(std::string_view t)
      : next_backtick(t.size() + 1, kNone),
        next_bracket(t.size() + 1, kNone),
        next_paren(t.size() + 1, kNone) {
    for (std::size_t i = t.size(); i-- > 0;) {
      next_backtick[i] = t[i] == '`' ? static_cast<std::uint32_t>(i) : next_backtick[i + 1];
      next_bracket[i] = t[i] == ']' ? static_cast<std::uint32_t>(i) : next_bracket[i + 1];
      next_paren[i] = t[i] == ')' ? static_cast<std::uint32_t>(i) : next_paren[i + 1];
      auto note_last = [&](std::size_t& last, bool here) {
        if (here && last == std::string_view::npos) last = i;
      };
      const bool pair_follows = i + 1 < t.size() && t[i + 1] == t[i];
      note_last(last_star, t[i] == '*');
      note_last(last_underscore, t[i] == '_');
      note_last(last_double_star, t[i] == '*' && pair_follows);
      note_last(last_double_underscore, t[i] == '_' && pair_follows);
      note_last(last_double_tilde, t[i] == '~' && pair_follows);
    }
  }
};

std::optional<char32_t> decode_at(std::string_view t, std::size_t at) {
  if (at >= t.size()) return std::nullopt;
  const auto* p = reinterpret_cast<const unsigned char*>(t.data()) + at;
  const auto* end = reinterpret_cast<const unsigned char*>(t.data()) + t.size();
  const std::size_t length = zk::base::utf8_sequence_length(p, end);
  if (length == 0) return std::nullopt;
  if (length == 1) return p[0];
  char32_t c = p[0] & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i)
    c = (c << 6) | (p[i] & 0x3F);
  return c;
}

bool alphanumeric(std::optional<char32_t> c) {
  if (!c) return false;
  const auto cp = static_cast<UChar32>(*c);
  if (u_hasBinaryProperty(cp, UCHAR_ALPHABETIC)) return true;
  const auto type = u_charType(cp);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

// The character that ends just before `at`.
std::optional<char32_t> decode_before(std::string_view t, std::size_t at) {
  if (at == 0) return std::nullopt;
  std::size_t start = at - 1;
  while (start > 0 && at - start < 4 && (static_cast<unsigned char>(t[start]) & 0xC0) == 0x80)
    --start;
  auto c = decode_at(t, start);
  const std::size_t length =
      zk::base::utf8_sequence_length(reinterpret_cast<const unsigned char*>(t.data()) + start,
                                     reinterpret_cast<const unsigned char*>(t.data()) + t.size());
  return start + length == at ? c : std::nullopt;
}

bool is_link_address(std::string_view address) {
  return address.starts_with("http://") || address.starts_with("https://") ||
         address.starts_with("mailto:");
}

class InlineReader {
 public:
  explicit InlineReader(std::string_view text) : t_(text), closers_(text) {}

  Spans read() {
    std::size_t i = 0;
    while (i < t_.size()) {
      const char c = t_[i];
      const char next = i + 1 < t_.size() ? t_[i + 1] : '\0';
      if (c == '\\') {
        if (next != '\0' && kEscapable.find(next) != std::string_view::npos) {
          buffer_ += next;
          i += 2;
        } else {
          buffer_ += c;
          ++i;
        }
      } else if (c == '`') {
        const std::uint32_t close = closers_.next_backtick[i + 1];
        if (close == kNone) {
          buffer_ += c;
          ++i;
          continue;
        }
        emit();
        spans_.push_back(MarkdownSpan{std::string(t_.substr(i + 1, close - i - 1)), std::nullopt,
                                      false, false, true, false});
        i = close + 1;
      } else if (c == '[') {
        i = link_at(i);
      } else if ((c == '*' || c == '_') && next == c) {
        i = toggle(i, 2, bold_,
                   c == '*' ? closers_.last_double_star : closers_.last_double_underscore);
      } else if (c == '~' && next == '~') {
        i = toggle(i, 2, strike_, closers_.last_double_tilde);
      } else if (c == '*') {
        i = toggle(i, 1, italic_, closers_.last_star);
      } else if (c == '_') {
        // Inside a word (snake_case) an underscore is a letter like any other.
        if (alphanumeric(decode_before(t_, i)) && alphanumeric(decode_at(t_, i + 1))) {
          buffer_ += c;
          ++i;
        } else {
          i = toggle(i, 1, italic_, closers_.last_underscore);
        }
      } else {
        buffer_ += c;
        ++i;
      }
    }
    emit();
    return std::move(spans_);
  }

 private:
  void emit() {
    if (buffer_.empty()) return;
    spans_.push_back(
        MarkdownSpan{std::move(buffer_), std::nullopt, bold_, italic_, false, strike_});
    buffer_.clear();
  }

  // A marker of `length` at `at`: closes its switch, or opens it when the same marker starts
  // again at least one character after it; otherwise its first character is text.
  std::size_t toggle(std::size_t at, std::size_t length, bool& on, std::size_t last_same) {
    if (on || (last_same != std::string_view::npos && last_same > at + length)) {
      emit();
      on = !on;
      return at + length;
    }
    buffer_ += t_[at];
    return at + 1;
  }

  // "[text](address)" with the first "]" straight before "(" and the first ")" after it.
  std::size_t link_at(std::size_t at) {
    const std::uint32_t bracket = closers_.next_bracket[at + 1];
    if (bracket != kNone && bracket + 2 < t_.size() && t_[bracket + 1] == '(') {
      const std::uint32_t paren = closers_.next_paren[bracket + 2];
      if (paren != kNone) {
        const std::string_view address = t_.substr(bracket + 2, paren - bracket - 2);
        if (is_link_address(address)) {
          emit();
          spans_.push_back(MarkdownSpan{std::string(t_.substr(at + 1, bracket - at - 1)),
                                        std::string(address), bold_, italic_, false, strike_});
          return paren + 1;
        }
      }
    }
    buffer_ += '[';
    return at + 1;
  }

  std::string_view t_;
  Closers closers_;
  Spans spans_;
  std::string buffer_;
  bool bold_ = false, italic_ = false, strike_ = false;
};

}  // namespace

Spans parse_inline(std::string_view text) {
  return InlineReader(text).read();
}

}  // namespace zorvik::gui::markdown
