#include "zk/base/colour_text.hpp"

#include <algorithm>

#include "zk/base/json.hpp"

namespace zk::base {

namespace {

constexpr std::string_view kInvalidDigit = "invalid digit found in string";

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Exactly two hexadecimal digits; no sign, nothing else.
std::optional<std::uint8_t> pair_at(std::string_view digits, std::size_t offset) {
  if (digits.size() < offset + 2) return std::nullopt;
  int high = hex_value(digits[offset]);
  int low = hex_value(digits[offset + 1]);
  if (high < 0 || low < 0) return std::nullopt;
  return static_cast<std::uint8_t>(high * 16 + low);
}

std::uint8_t premultiply(std::uint8_t channel, std::uint8_t alpha) {
  unsigned v = static_cast<unsigned>(channel) * alpha;
  return static_cast<std::uint8_t>((v + 128 + ((v + 128) >> 8)) >> 8);
}

std::uint8_t unmultiply(std::uint8_t channel, std::uint8_t alpha) {
  float value = static_cast<float>(channel) * (255.0f / static_cast<float>(alpha)) + 0.5f;
  return static_cast<std::uint8_t>(std::clamp(value, 0.0f, 255.0f));
}

}  // namespace

Colour premultiplied(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t alpha) {
  if (alpha == 255) return {r, g, b, 255};
  if (alpha == 0) return {0, 0, 0, 0};
  return {premultiply(r, alpha), premultiply(g, alpha), premultiply(b, alpha), alpha};
}

std::optional<Colour> parse_hex_colour(std::string_view text) {
  std::size_t hashes = text.find_first_not_of('#');
  std::string_view digits = hashes == std::string_view::npos ? "" : text.substr(hashes);
  auto r = pair_at(digits, 0);
  auto g = pair_at(digits, 2);
  auto b = pair_at(digits, 4);
  if (!r || !g || !b) return std::nullopt;
  std::uint8_t alpha = 255;
  if (digits.size() == 8) {
    auto a = pair_at(digits, 6);
    if (!a) return std::nullopt;
    alpha = *a;
  }
  return premultiplied(*r, *g, *b, alpha);
}

bool Colour::read_json(JsonReader& r, Colour& out) {
  std::string text;
  if (!r.read_string(text, "a string")) return false;
  auto colour = parse_hex_colour(text);
  if (!colour) return r.fail(std::string(kInvalidDigit));
  out = *colour;
  return true;
}

void Colour::write_json(JsonWriter& w, const Colour& value) {
  w.string(color_to_hex(value));
}

Result<Colour> deserialize_hex_color(const JsonValue& value) {
  return from_json_value<Colour>(value);
}

std::string color_to_hex(Colour colour) {
  std::uint8_t r = colour.r, g = colour.g, b = colour.b;
  if (colour.a != 0 && colour.a != 255) {
    r = unmultiply(r, colour.a);
    g = unmultiply(g, colour.a);
    b = unmultiply(b, colour.a);
  }
  constexpr char kHex[] = "0123456789ABCDEF";
  std::string text = "#";
  auto put = [&](std::uint8_t v) {
    text += kHex[v >> 4];
    text += kHex[v & 0xF];
  };
  put(r);
  put(g);
  put(b);
  if (colour.a != 255) put(colour.a);
  return text;
}

JsonValue color_to_hex_value(Colour colour) {
  return JsonValue::string(color_to_hex(colour));
}

}  // namespace zk::base
