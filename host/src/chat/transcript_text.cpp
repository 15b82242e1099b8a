#include "zorvik/host/chat/transcript_text.hpp"

#include "zk/base/unicode_space.hpp"

namespace zorvik::host::chat {

namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// " (09:05:03)" at the end of `text`, any digits.
bool ends_with_clock(std::string_view text) {
  constexpr std::string_view kForm = " (00:00:00)";
  if (text.size() < kForm.size()) return false;
  const std::string_view tail = text.substr(text.size() - kForm.size());
  for (std::size_t i = 0; i < kForm.size(); ++i) {
    if (kForm[i] == '0' ? !is_digit(tail[i]) : tail[i] != kForm[i]) return false;
  }
  return true;
}

}  // namespace

bool looks_like_entry_start(std::string_view line) {
  const std::string_view t = zk::base::trim_unicode_space(line);
  if (t.starts_with("**") && t.ends_with("):")) {
    const std::string_view before = t.substr(0, t.size() - 1);
    // "**" name "**" clock ":", with a name of at least one character.
    return ends_with_clock(before) && before.size() >= 2 + 1 + 2 + 11 &&
           before.substr(0, before.size() - 11).ends_with("**");
  }
  if (t.starts_with('*') && ends_with_clock(t)) {
    const std::string_view body = t.substr(0, t.size() - 11);
    return body.size() >= 3 && body.ends_with('*');
  }
  return false;
}

std::string escape_entry_lines(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (true) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    if (looks_like_entry_start(line)) {
      for (const char c : line) {
        if (c == '*') out += '\\';
        out += c;
      }
    } else {
      out += line;
    }
    if (end == std::string_view::npos) break;
    out += '\n';
    text.remove_prefix(end + 1);
  }
  return out;
}

std::string one_line(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) c = ' ';
  }
  return out;
}

}  // namespace zorvik::host::chat
