// Colour texts of the UI tweaks document: "#" and hexadecimal pairs for red, green, blue and,
// with exactly eight digits, alpha. The colour is held premultiplied by alpha, as the drawing
// code takes it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "zk/base/error.hpp"
#include "zk/base/json_reader.hpp"
#include "zk/base/json_value.hpp"
#include "zk/base/json_writer.hpp"

namespace zk::base {

struct Colour {
  // Red, green and blue are premultiplied by alpha.
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  std::uint8_t a = 255;

  friend bool operator==(const Colour&, const Colour&) = default;

  // As a JSON value: a colour text (the tweaks readers and writer).
  static bool read_json(JsonReader& r, Colour& out);
  static void write_json(JsonWriter& w, const Colour& value);
};

// Red, green and blue premultiplied by `alpha`, rounded to the nearest.
Colour premultiplied(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t alpha);

// The colour a text names, or none when it is malformed ("invalid digit found in string").
std::optional<Colour> parse_hex_colour(std::string_view text);

// A colour from a JSON value: a string, else "invalid type: {}, expected a string".
Result<Colour> deserialize_hex_color(const JsonValue& value);

// "#RRGGBB" for an opaque colour, "#RRGGBBAA" otherwise, premultiplication undone.
std::string color_to_hex(Colour colour);
JsonValue color_to_hex_value(Colour colour);

}  // namespace zk::base
