#include <gtest/gtest.h>

#include <string>

#include "zk/base/colour_text.hpp"

namespace zk::base {
namespace {

TEST(ColourTextTest, ReadingTable) {
  struct Case {
    const char* text;
    std::optional<Colour> colour;
  };
  const Colour blue{0x1E, 0x88, 0xE5, 255};
  const Colour c123456{0x12, 0x34, 0x56, 255};
  const Case cases[] = {
      {"#1E88E5", blue},
      {"##1E88E5", blue},
      {"1E88E5", blue},
      {"#1e88e5", blue},
      {"#0F0", std::nullopt},
      {"", std::nullopt},
      {"#", std::nullopt},
      {"#1234567", c123456},
      {"#123456Z", c123456},
      {"#123456789", c123456},
      {"#123456ZZ", std::nullopt},
      {"#12345678", Colour{8, 24, 40, 120}},
      {"#FF000080", Colour{128, 0, 0, 128}},
      {"#01020304", Colour{0, 0, 0, 4}},
      {"#00000000", Colour{0, 0, 0, 0}},
      {"#FFFFFF00", Colour{0, 0, 0, 0}},
      // The strict rule: a pair holds two hexadecimal digits and nothing else.
      {"#+1+2+3", std::nullopt},
      {"#12+345", std::nullopt},
      {"#1\xc3\xa9"
       "3456",
       std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = parse_hex_colour(c.text);
    EXPECT_EQ(got, c.colour) << c.text;
    auto from_value = deserialize_hex_color(JsonValue::string(c.text));
    EXPECT_EQ(from_value.has_value(), c.colour.has_value()) << c.text;
    if (!from_value) {
      EXPECT_EQ(from_value.error().short_text(), "invalid digit found in string");
    }
  }
}

TEST(ColourTextTest, OtherJsonValuesAreNotColours) {
  EXPECT_EQ(deserialize_hex_color(JsonValue::unsigned_integer(5)).error().short_text(),
            "invalid type: integer `5`, expected a string");
  EXPECT_EQ(deserialize_hex_color(JsonValue()).error().short_text(),
            "invalid type: null, expected a string");
}

TEST(ColourTextTest, WritingUndoesPremultiplication) {
  struct Case {
    Colour colour;
    const char* text;
  };
  const Case cases[] = {
      {Colour{0x1E, 0x88, 0xE5, 255}, "#1E88E5"}, {Colour{128, 0, 0, 128}, "#FF000080"},
      {Colour{0, 0, 0, 4}, "#00000004"},          {Colour{0, 0, 0, 0}, "#00000000"},
      {Colour{8, 24, 40, 120}, "#11335578"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(color_to_hex(c.colour), c.text);
    EXPECT_EQ(color_to_hex_value(c.colour), JsonValue::string(c.text));
  }
}

}  // namespace
}  // namespace zk::base
