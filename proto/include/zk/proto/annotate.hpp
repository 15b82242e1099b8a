// Drawing over the shared screen: marks, erasing, clearing and live pointers. The same
// operation travels in both directions of a session.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <boost/describe/class.hpp>
#include <boost/describe/enum.hpp>

namespace zk::proto {

enum class MarkTool : std::uint8_t {
  Pen,
  Highlighter,
  Line,
  Arrow,
  Rectangle,
  Ellipse,
  Triangle,
  Text,
  Sticky,
  Area,
};
BOOST_DESCRIBE_ENUM(MarkTool, Pen, Highlighter, Line, Arrow, Rectangle, Ellipse, Triangle, Text,
                    Sticky, Area)

// Red, green, blue, alpha.
using Rgba = std::array<std::uint8_t, 4>;
// A position as fractions (0 to 1) of the picture's width and height.
using PointF = std::pair<float, float>;

struct Mark {
  static constexpr std::string_view kName = "Mark";
  // JSON: {"Mark": {...}} inside an Annotate, read and named as "struct Mark".
  static constexpr bool kOwnRecord = true;
  std::uint64_t id = 0;  // chosen at random by the author
  std::string author;
  MarkTool tool = MarkTool::Pen;
  Rgba color{};
  float width = 0;  // stroke width as a fraction of the picture
  std::uint32_t display = 0;
  std::vector<PointF> points;
  std::string text;  // of a text or sticky-note mark
  bool operator==(const Mark&) const = default;
};
BOOST_DESCRIBE_STRUCT(Mark, (), (id, author, tool, color, width, display, points, text))

struct Erase {
  static constexpr std::string_view kName = "Erase";
  static constexpr bool kNewtype = true;  // JSON: the list of ids itself
  std::vector<std::uint64_t> ids;
  bool operator==(const Erase&) const = default;
};
BOOST_DESCRIBE_STRUCT(Erase, (), (ids))

struct Clear {
  static constexpr std::string_view kName = "Clear";
  bool operator==(const Clear&) const = default;
};
BOOST_DESCRIBE_STRUCT(Clear, (), ())

struct Pointer {
  static constexpr std::string_view kName = "Pointer";
  std::string author;
  bool spotlight = false;
  std::uint32_t display = 0;
  std::optional<PointF> at;  // absent when the pointer has no position
  Rgba color{};
  bool operator==(const Pointer&) const = default;
};
BOOST_DESCRIBE_STRUCT(Pointer, (), (author, spotlight, display, at, color))

// Variant order is the wire index.
using Annotate = std::variant<Mark, Erase, Clear, Pointer>;

}  // namespace zk::proto
