#include "zorvik/gui/shell/toolkit_text.hpp"

#include <deque>
#include <map>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "zk/base/utf8.hpp"

namespace zorvik::gui::shell {

namespace {

// Stand-ins are given out once and kept: a text shown or typed earlier keeps its meaning.
struct StandIns {
  std::mutex mutex;
  std::unordered_map<char32_t, char32_t> by_char;
  std::vector<char32_t> chars;  // by stand-in, from kFirstStandIn
};

StandIns& stand_ins() {
  static StandIns table;
  return table;
}

bool needs_stand_in(char32_t c) {
  return c > 0xFFFF || (c >= kFirstStandIn && c <= kLastStandIn);
}

}  // namespace

namespace {

std::map<const void*, std::deque<char32_t>>& typed_waiting() {
  static std::map<const void*, std::deque<char32_t>> waiting;
  return waiting;
}
std::mutex g_typed_mutex;

}  // namespace

char32_t typed_char(const void* context, char32_t c) {
  if (!needs_stand_in(c)) return c;
  const char32_t stand_in = toolkit_char(c);
  if (stand_in == 0xFFFD) return stand_in;
  std::lock_guard lock(g_typed_mutex);
  typed_waiting()[context].push_back(stand_in);
  return 0xFFFD;
}

char32_t typed_stand_in(const void* context, char32_t c) {
  if (c != 0xFFFD) return c;
  std::lock_guard lock(g_typed_mutex);
  auto it = typed_waiting().find(context);
  if (it == typed_waiting().end() || it->second.empty()) return c;
  const char32_t stand_in = it->second.front();
  it->second.pop_front();
  return stand_in;
}

void forget_typed(const void* context) {
  std::lock_guard lock(g_typed_mutex);
  typed_waiting().erase(context);
}

std::pair<char32_t, std::size_t> next_code_point(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = zk::base::utf8_sequence_length(p, p + text.size());
  if (n <= 1) return {p[0], 1};
  char32_t c = p[0] & (0x7F >> n);
  for (std::size_t i = 1; i < n; ++i)
    c = (c << 6) | (p[i] & 0x3F);
  return {c, n};
}

char32_t toolkit_char(char32_t c) {
  if (!needs_stand_in(c)) return c;
  StandIns& table = stand_ins();
  std::lock_guard lock(table.mutex);
  if (auto it = table.by_char.find(c); it != table.by_char.end()) return it->second;
  if (table.chars.size() > kLastStandIn - kFirstStandIn) return 0xFFFD;
  const auto stand_in = static_cast<char32_t>(kFirstStandIn + table.chars.size());
  table.chars.push_back(c);
  table.by_char.emplace(c, stand_in);
  return stand_in;
}

char32_t real_char(char32_t c) {
  if (c < kFirstStandIn || c > kLastStandIn) return c;
  StandIns& table = stand_ins();
  std::lock_guard lock(table.mutex);
  const std::size_t i = c - kFirstStandIn;
  return i < table.chars.size() ? table.chars[i] : c;
}

namespace {

template <class Map>
std::string map_text(std::string_view text, Map map, bool (*mapped)(char32_t)) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    // Plain ASCII runs are copied as they are.
    if (static_cast<unsigned char>(text[0]) < 0x80) {
      out += text[0];
      text.remove_prefix(1);
      continue;
    }
    const auto [c, length] = next_code_point(text);
    if (length > 1 && mapped(c)) {
      zk::base::append_utf8(out, map(c));
    } else {
      out.append(text.substr(0, length));
    }
    text.remove_prefix(length);
  }
  return out;
}

bool in_block(char32_t c) {
  return c >= kFirstStandIn && c <= kLastStandIn;
}

}  // namespace

std::string toolkit_text(std::string_view text) {
  return map_text(text, toolkit_char, needs_stand_in);
}

std::string real_text(std::string_view text) {
  return map_text(text, real_char, in_block);
}

}  // namespace zorvik::gui::shell
