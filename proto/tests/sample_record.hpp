// A record holding every wire kind once, shared by the codec tests and the codec fuzz target.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include <boost/describe/class.hpp>
#include <boost/describe/enum.hpp>

namespace zk::proto::sample {

enum class Colour : std::uint8_t { Red, Green, Blue };
BOOST_DESCRIBE_ENUM(Colour, Red, Green, Blue)

struct Point {
  float x = 0;
  float y = 0;
  bool operator==(const Point&) const = default;
};
BOOST_DESCRIBE_STRUCT(Point, (), (x, y))

struct Empty {
  bool operator==(const Empty&) const = default;
};
BOOST_DESCRIBE_STRUCT(Empty, (), ())

struct Named {
  std::string name;
  std::optional<std::int32_t> code;
  bool operator==(const Named&) const = default;
};
BOOST_DESCRIBE_STRUCT(Named, (), (name, code))

using Shape = std::variant<Empty, Point, Named>;

struct Everything {
  bool flag = false;
  std::uint8_t raw = 0;
  std::uint16_t small = 0;
  std::uint32_t medium = 0;
  std::uint64_t large = 0;
  std::int32_t signed32 = 0;
  std::int64_t signed64 = 0;
  float real = 0;
  std::string text;
  std::vector<std::uint8_t> bytes;
  std::array<std::uint8_t, 4> fixed{};
  std::array<std::uint16_t, 2> pair_array{};
  std::optional<std::string> maybe;
  std::vector<Point> points;
  std::vector<std::string> words;
  Colour colour = Colour::Red;
  Shape shape;
  std::vector<Shape> shapes;
  std::pair<std::uint32_t, bool> duo;
  std::tuple<float, std::string, std::uint64_t> trio;
  std::optional<std::vector<std::optional<Colour>>> nested;
  bool operator==(const Everything&) const = default;
};
BOOST_DESCRIBE_STRUCT(Everything, (),
                      (flag, raw, small, medium, large, signed32, signed64, real, text, bytes,
                       fixed, pair_array, maybe, points, words, colour, shape, shapes, duo, trio,
                       nested))

inline Everything full_sample() {
  Everything e;
  e.flag = true;
  e.raw = 0xFE;
  e.small = 65535;
  e.medium = 300;
  e.large = 0xFFFFFFFFFFFFFFFFULL;
  e.signed32 = -2147483647 - 1;
  e.signed64 = -5;
  e.real = 1.5f;
  e.text = "grüße ✓";
  e.bytes = {0, 1, 2, 0xFF};
  e.fixed = {9, 8, 7, 6};
  e.pair_array = {1, 300};
  e.maybe = "here";
  e.points = {{0.25f, 0.75f}, {1.0f, -0.0f}};
  e.words = {"", "a", "bc"};
  e.colour = Colour::Blue;
  e.shape = Named{"n", -1};
  e.shapes = {Empty{}, Point{0.5f, 0.5f}, Named{"x", std::nullopt}};
  e.duo = {7, true};
  e.trio = {2.0f, "t", 128};
  e.nested = std::vector<std::optional<Colour>>{Colour::Green, std::nullopt};
  return e;
}

}  // namespace zk::proto::sample
