#include "zk/client/macros/macro_parse.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

#include <fmt/format.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "zk/base/unicode_space.hpp"
#include "zk/base/utf8.hpp"
#include "zk/proto/macro_keys.hpp"

namespace zk::client::macros {

namespace {

using proto::Key;

constexpr std::string_view kMarker = "|||";
constexpr std::string_view kDelay = "DELAY=";
// A wait never lasts longer than an hour.
constexpr double kLongestDelay = 3600.0;

enum class NameKind { Modifier, Meta, Main };

struct KeyName {
  std::string_view name;
  Key key;
  NameKind kind;
};

constexpr KeyName kKeyNames[] = {
    {"SHIFT", Key::Shift, NameKind::Modifier},
    {"CTRL", Key::Control, NameKind::Modifier},
    {"CONTROL", Key::Control, NameKind::Modifier},
    {"ALT", Key::Alt, NameKind::Modifier},
    {"WIN", Key::Meta, NameKind::Meta},
    {"CMD", Key::Meta, NameKind::Meta},
    {"META", Key::Meta, NameKind::Meta},
    {"SUPER", Key::Meta, NameKind::Meta},
    {"F1", Key::F1, NameKind::Main},
    {"F2", Key::F2, NameKind::Main},
    {"F3", Key::F3, NameKind::Main},
    {"F4", Key::F4, NameKind::Main},
    {"F5", Key::F5, NameKind::Main},
    {"F6", Key::F6, NameKind::Main},
    {"F7", Key::F7, NameKind::Main},
    {"F8", Key::F8, NameKind::Main},
    {"F9", Key::F9, NameKind::Main},
    {"F10", Key::F10, NameKind::Main},
    {"F11", Key::F11, NameKind::Main},
    {"F12", Key::F12, NameKind::Main},
    {"ESC", Key::Escape, NameKind::Main},
    {"ESCAPE", Key::Escape, NameKind::Main},
    {"TAB", Key::Tab, NameKind::Main},
    {"BACKSPACE", Key::Backspace, NameKind::Main},
    {"ENTER", Key::Enter, NameKind::Main},
    {"RETURN", Key::Enter, NameKind::Main},
    {"SPACE", Key::Space, NameKind::Main},
    {"INS", Key::Insert, NameKind::Main},
    {"INSERT", Key::Insert, NameKind::Main},
    {"DEL", Key::Delete, NameKind::Main},
    {"DELETE", Key::Delete, NameKind::Main},
    {"HOME", Key::Home, NameKind::Main},
    {"END", Key::End, NameKind::Main},
    {"PGUP", Key::PageUp, NameKind::Main},
    {"PAGEUP", Key::PageUp, NameKind::Main},
    {"PGDN", Key::PageDown, NameKind::Main},
    {"PAGEDOWN", Key::PageDown, NameKind::Main},
    {"LEFT", Key::ArrowLeft, NameKind::Main},
    {"ARROWLEFT", Key::ArrowLeft, NameKind::Main},
    {"RIGHT", Key::ArrowRight, NameKind::Main},
    {"ARROWRIGHT", Key::ArrowRight, NameKind::Main},
    {"UP", Key::ArrowUp, NameKind::Main},
    {"ARROWUP", Key::ArrowUp, NameKind::Main},
    {"DOWN", Key::ArrowDown, NameKind::Main},
    {"ARROWDOWN", Key::ArrowDown, NameKind::Main},
    {"CAPSLOCK", Key::CapsLock, NameKind::Main},
    {"PRINTSCREEN", Key::PrintScreen, NameKind::Main},
    {"PRTSC", Key::PrintScreen, NameKind::Main},
    {"PRTSCN", Key::PrintScreen, NameKind::Main},
    {"PRINT", Key::PrintScreen, NameKind::Main},
    {"SCROLLLOCK", Key::ScrollLock, NameKind::Main},
    {"PAUSE", Key::Pause, NameKind::Main},
    {"NUMLOCK", Key::NumLock, NameKind::Main},
    {"MENU", Key::Menu, NameKind::Main},
    {"APPS", Key::Menu, NameKind::Main},
    {"CONTEXTMENU", Key::Menu, NameKind::Main},
};

const KeyName* find_name(std::string_view part) {
  for (const KeyName& k : kKeyNames)
    if (k.name == part) return &k;
  return nullptr;
}

// Full Unicode upper case with the root locale, so that key names and "DELAY=" are found in any
// letter case.
std::string upper_case(std::string_view text) {
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
      .toUpper(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

// The code point at `at`, and how many bytes it takes; a byte that starts no well-formed
// sequence reads as U+FFFD and takes one byte.
std::pair<char32_t, std::size_t> code_point_at(std::string_view text, std::size_t at) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data()) + at;
  const auto* end = reinterpret_cast<const unsigned char*>(text.data()) + text.size();
  const std::size_t length = base::utf8_sequence_length(p, end);
  switch (length) {
    case 1:
      return {p[0], 1};
    case 2:
      return {char32_t(p[0] & 0x1F) << 6 | char32_t(p[1] & 0x3F), 2};
    case 3:
      return {char32_t(p[0] & 0x0F) << 12 | char32_t(p[1] & 0x3F) << 6 | char32_t(p[2] & 0x3F), 3};
    case 4:
      return {char32_t(p[0] & 0x07) << 18 | char32_t(p[1] & 0x3F) << 12 |
                  char32_t(p[2] & 0x3F) << 6 | char32_t(p[3] & 0x3F),
              4};
    default:
      return {U'\uFFFD', 1};
  }
}

// A part that is exactly one character.
std::optional<char32_t> single_character(std::string_view part) {
  if (part.empty()) return std::nullopt;
  auto [c, length] = code_point_at(part, 0);
  if (length != part.size()) return std::nullopt;
  return c;
}

void append_unless_present(std::vector<Key>& modifiers, Key key) {
  if (std::find(modifiers.begin(), modifiers.end(), key) == modifiers.end())
    modifiers.push_back(key);
}

std::optional<DelayStep> delay_step(std::string_view upper) {
  const std::optional<double> number =
      read_delay_number(base::trim_unicode_space(upper.substr(kDelay.size())));
  if (!number || !std::isfinite(*number) || !(*number > 0.0)) return std::nullopt;
  const double seconds = std::min(*number, kLongestDelay);
  const auto total = static_cast<std::uint64_t>(std::llround(seconds * 1e9));
  return DelayStep{total / 1'000'000'000u, static_cast<std::uint32_t>(total % 1'000'000'000u)};
}

std::optional<KeysStep> keys_step(std::string_view upper) {
  const bool plus_key = upper == "+" || upper.ends_with("++");
  KeysStep step;
  std::size_t parts = 0;
  bool lone_meta = false;
  std::size_t start = 0;
  while (start <= upper.size()) {
    std::size_t plus = upper.find('+', start);
    if (plus == std::string_view::npos) plus = upper.size();
    const std::string_view part = upper.substr(start, plus - start);
    start = plus + 1;
    if (part.empty()) continue;
    ++parts;
    lone_meta = false;
    if (const KeyName* name = find_name(part)) {
      if (name->kind == NameKind::Main) {
        step.key = name->key;
      } else {
        step.modifiers.push_back(name->key);
        lone_meta = name->kind == NameKind::Meta;
      }
      continue;
    }
    std::optional<char32_t> c = single_character(part);
    if (!c) return std::nullopt;
    // A letter in a command never brings Shift along.
    if (*c >= U'A' && *c <= U'Z') *c = *c - U'A' + U'a';
    const std::optional<proto::CharKey> typed = proto::macro_char_key(*c);
    if (!typed) return std::nullopt;
    step.key = typed->key;
    if (typed->shift) append_unless_present(step.modifiers, Key::Shift);
  }
  if (plus_key) {
    append_unless_present(step.modifiers, Key::Shift);
    step.key = Key::Equals;
    return step;
  }
  // The Meta key alone is tapped like any other key.
  if (parts == 1 && lone_meta) return KeysStep{{}, Key::Meta};
  if (!step.key && step.modifiers.empty()) return std::nullopt;
  return step;
}

void parse_command(std::string_view command, ParsedMacro& out) {
  const std::string upper = upper_case(command);
  if (upper.starts_with(kDelay)) {
    if (std::optional<DelayStep> delay = delay_step(upper))
      out.steps.emplace_back(*delay);
    else
      out.problems.push_back(fmt::format("Invalid delay value: {}", command));
    return;
  }
  if (std::optional<KeysStep> keys = keys_step(upper))
    out.steps.emplace_back(std::move(*keys));
  else
    out.problems.push_back(fmt::format("Unknown key command: {}", command));
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

std::size_t skip_digits(std::string_view text, std::size_t at) {
  while (at < text.size() && is_digit(text[at]))
    ++at;
  return at;
}

}  // namespace

std::optional<double> read_delay_number(std::string_view text) {
  std::size_t at = 0;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
  const std::size_t int_start = at;
  at = skip_digits(text, at);
  std::size_t digits = at - int_start;
  if (at < text.size() && text[at] == '.') {
    const std::size_t frac_start = ++at;
    at = skip_digits(text, at);
    digits += at - frac_start;
  }
  if (digits == 0) return std::nullopt;
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    const std::size_t exp_start = at;
    at = skip_digits(text, at);
    if (at == exp_start) return std::nullopt;
  }
  if (at != text.size()) return std::nullopt;
  // The form is checked above; the conversion itself is left to the library, which rounds
  // exactly but knows no leading "+".
  const std::string_view number = text[0] == '+' ? text.substr(1) : text;
  double value = 0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value,
                                            std::chars_format::general);
  if (error != std::errc() || end != number.data() + number.size()) return std::nullopt;
  return value;
}

void macro_text_keys(std::string_view segment, std::vector<MacroStep>& steps,
                     std::vector<std::string>& problems) {
  std::string untypeable;
  for (std::size_t at = 0; at < segment.size();) {
    const auto [c, length] = code_point_at(segment, at);
    at += length;
    if (c == U'\r') continue;
    const std::optional<proto::CharKey> typed = proto::macro_char_key(c);
    if (!typed) {
      base::append_utf8(untypeable, c);
      continue;
    }
    KeysStep step;
    if (typed->shift) step.modifiers.push_back(Key::Shift);
    step.key = typed->key;
    steps.emplace_back(std::move(step));
  }
  if (!untypeable.empty())
    problems.push_back(
        fmt::format("[{}] cannot be typed: only ASCII characters are supported", untypeable));
}

ParsedMacro parse_macro(std::string_view text) {
  ParsedMacro out;
  std::size_t cursor = 0;
  for (;;) {
    const std::size_t open = text.find(kMarker, cursor);
    if (open == std::string_view::npos) {
      macro_text_keys(text.substr(cursor), out.steps, out.problems);
      return out;
    }
    const std::size_t close = text.find(kMarker, open + kMarker.size());
    if (close == std::string_view::npos) {
      // An unclosed marker is typed as it stands.
      macro_text_keys(text.substr(cursor), out.steps, out.problems);
      return out;
    }
    macro_text_keys(text.substr(cursor, open - cursor), out.steps, out.problems);
    const std::size_t inner = open + kMarker.size();
    const std::string_view command = base::trim_unicode_space(text.substr(inner, close - inner));
    if (!command.empty()) parse_command(command, out);
    cursor = close + kMarker.size();
  }
}

}  // namespace zk::client::macros
