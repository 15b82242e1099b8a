#include <cmath>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "zk/client/annotate/shapes.hpp"

namespace zk::client::annotate {
namespace {

using zk::proto::MarkTool;
using zk::proto::PointF;
using Points = std::vector<PointF>;

// A polyline through `corners`, `per_side` points on each side, the last corner included.
Points trace(const Points& corners, int per_side) {
  Points out;
  for (std::size_t c = 0; c + 1 < corners.size(); ++c) {
    const auto [x0, y0] = corners[c];
    const auto [x1, y1] = corners[c + 1];
    for (int i = 0; i < per_side; ++i) {
      const float t = static_cast<float>(i) / static_cast<float>(per_side);
      out.emplace_back(x0 + (x1 - x0) * t, y0 + (y1 - y0) * t);
    }
  }
  out.push_back(corners.back());
  return out;
}

// `count` points on a circle from `start` radians over `sweep` radians.
Points arc(float cx, float cy, float r, float start, float sweep, int count) {
  Points out;
  for (int i = 0; i < count; ++i) {
    const float a = start + sweep * static_cast<float>(i) / static_cast<float>(count - 1);
    out.emplace_back(cx + r * std::cos(a), cy + r * std::sin(a));
  }
  return out;
}

std::string describe(const std::optional<RecognizedShape>& shape) {
  if (!shape) return "none";
  std::string text;
  switch (shape->tool) {
    case MarkTool::Line:
      text = "Line";
      break;
    case MarkTool::Rectangle:
      text = "Rectangle";
      break;
    case MarkTool::Ellipse:
      text = "Ellipse";
      break;
    case MarkTool::Triangle:
      text = "Triangle";
      break;
    default:
      text = "other";
  }
  for (const auto& [x, y] : shape->points) {
    char buf[48];
    std::snprintf(buf, sizeof buf, " (%.3f,%.3f)", x, y);
    text += buf;
  }
  return text;
}

TEST(SmartShapes, RecognitionTable) {
  const float kTau = 2.0f * std::numbers::pi_v<float>;
  Points wobbly_line;
  for (int i = 0; i <= 20; ++i) {
    const float x = 0.1f + 0.04f * static_cast<float>(i);
    wobbly_line.emplace_back(x, 0.5f + ((i % 2) ? 0.004f : -0.004f));
  }
  // One point off the chord (0.8 long): 0.045 is within 0.06 of it, 0.05 is not.
  Points near_line = trace({{0.1f, 0.5f}, {0.5f, 0.5f}, {0.9f, 0.5f}}, 10);
  near_line[10].second = 0.545f;
  Points bent_line = near_line;
  bent_line[10].second = 0.55f;
  struct Case {
    const char* what;
    Points points;
    float aspect;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"three points", {{0.1f, 0.1f}, {0.5f, 0.5f}, {0.9f, 0.9f}}, 1.0f, "none"},
      {"tiny square",
       trace({{0.5f, 0.5f}, {0.51f, 0.5f}, {0.51f, 0.51f}, {0.5f, 0.51f}, {0.5f, 0.501f}}, 5), 1.0f,
       "none"},
      {"nearly straight", wobbly_line, 1.0f, "Line (0.100,0.496) (0.900,0.496)"},
      {"straight with one point off by less than 0.06 of the chord", near_line, 1.0f,
       "Line (0.100,0.500) (0.900,0.500)"},
      {"straight with one point off by more than 0.06 of the chord", bent_line, 1.0f, "none"},
      {"square from a corner",
       trace({{0.2f, 0.2f}, {0.6f, 0.2f}, {0.6f, 0.6f}, {0.2f, 0.6f}, {0.2f, 0.21f}}, 10), 1.0f,
       "Rectangle (0.200,0.200) (0.600,0.600)"},
      {"square from the middle of a side",
       trace({{0.4f, 0.2f}, {0.6f, 0.2f}, {0.6f, 0.6f}, {0.2f, 0.6f}, {0.2f, 0.2f}, {0.39f, 0.2f}},
             10),
       1.0f, "Rectangle (0.200,0.200) (0.600,0.600)"},
      {"exactly closed square",
       trace({{0.2f, 0.2f}, {0.6f, 0.2f}, {0.6f, 0.6f}, {0.2f, 0.6f}, {0.2f, 0.2f}}, 10), 1.0f,
       "Rectangle (0.200,0.200) (0.600,0.600)"},
      {"square on a wide picture",
       trace({{0.1f, 0.2f}, {0.3f, 0.2f}, {0.3f, 0.6f}, {0.1f, 0.6f}, {0.1f, 0.21f}}, 10), 2.0f,
       "Rectangle (0.100,0.200) (0.300,0.600)"},
      {"diamond",
       trace({{0.4f, 0.2f}, {0.6f, 0.4f}, {0.4f, 0.6f}, {0.2f, 0.4f}, {0.4f, 0.2f}, {0.42f, 0.22f}},
             10),
       1.0f, "Rectangle (0.200,0.200) (0.600,0.600)"},
      {"triangle", trace({{0.2f, 0.6f}, {0.4f, 0.2f}, {0.6f, 0.6f}, {0.21f, 0.6f}}, 12), 1.0f,
       "Triangle (0.200,0.600) (0.400,0.200) (0.600,0.600)"},
      {"circle from the right", arc(0.5f, 0.5f, 0.2f, 0.0f, kTau * 0.98f, 64), 1.0f,
       "Ellipse (0.300,0.300) (0.700,0.700)"},
      {"circle from the top", arc(0.5f, 0.5f, 0.2f, -kTau / 4, kTau * 0.98f, 64), 1.0f,
       "Ellipse (0.300,0.300) (0.700,0.700)"},
      {"half circle", arc(0.5f, 0.5f, 0.2f, 0.0f, kTau / 2, 32), 1.0f, "none"},
      {"closed but short: back and forth", trace({{0.2f, 0.2f}, {0.6f, 0.6f}, {0.2f, 0.21f}}, 10),
       1.0f, "none"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(describe(recognize_shape(c.points, c.aspect)), c.expected) << c.what;

  // A line keeps the stroke's own end points, bit for bit.
  auto line = recognize_shape(wobbly_line, 1.0f);
  ASSERT_TRUE(line);
  EXPECT_EQ(line->points, (Points{wobbly_line.front(), wobbly_line.back()}));
}

TEST(SmartShapes, Simplify) {
  EXPECT_EQ(simplify_stroke({}, 0.1f), Points{});
  EXPECT_EQ(simplify_stroke(Points{{1, 2}}, 0.1f), (Points{{1, 2}}));
  EXPECT_EQ(simplify_stroke(Points{{1, 2}, {3, 4}}, 0.1f), (Points{{1, 2}, {3, 4}}));
  // A straight run, and points within epsilon of the chord, give the two ends.
  EXPECT_EQ(simplify_stroke(Points{{0, 0}, {1, 1}, {2, 2}, {3, 3}}, 0.001f),
            (Points{{0, 0}, {3, 3}}));
  EXPECT_EQ(simplify_stroke(Points{{0, 0}, {1, 0.05f}, {2, -0.05f}, {3, 0}}, 0.1f),
            (Points{{0, 0}, {3, 0}}));
  // Epsilon equal to the greatest distance still drops the point.
  EXPECT_EQ(simplify_stroke(Points{{0, 0}, {1, 0.5f}, {2, 0}}, 0.5f), (Points{{0, 0}, {2, 0}}));
  EXPECT_EQ(simplify_stroke(Points{{0, 0}, {1, 0.5f}, {2, 0}}, 0.4f),
            (Points{{0, 0}, {1, 0.5f}, {2, 0}}));
  // Corners kept, each once.
  EXPECT_EQ(simplify_stroke(Points{{0, 0}, {1, 0}, {2, 0}, {2, 1}, {2, 2}, {1, 2}}, 0.1f),
            (Points{{0, 0}, {2, 0}, {2, 2}, {1, 2}}));
  // A stroke ending where it began is split at the point farthest from its start.
  EXPECT_EQ(simplify_stroke(Points{{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}}, 0.1f),
            (Points{{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}}));
  EXPECT_EQ(simplify_stroke(Points{{0, 0}, {0.5f, 0.01f}, {1, 0}, {0.5f, -0.01f}, {0, 0}}, 0.1f),
            (Points{{0, 0}, {1, 0}, {0, 0}}));
  // On equal distances the later point splits: of the two farthest, (0, 2) is taken, then (2, 0)
  // lies within epsilon of nothing and stays.
  EXPECT_EQ(simplify_stroke(Points{{0, 0}, {2, 0}, {0, 2}, {0, 0}}, 0.1f),
            (Points{{0, 0}, {2, 0}, {0, 2}, {0, 0}}));
  // A long stroke does not exhaust the stack.
  Points spiral;
  for (int i = 0; i < 20000; ++i) {
    const float a = static_cast<float>(i) * 0.01f;
    spiral.emplace_back(a * std::cos(a), a * std::sin(a));
  }
  EXPECT_GT(simplify_stroke(spiral, 0.0001f).size(), 1000U);
}

}  // namespace
}  // namespace zk::client::annotate
