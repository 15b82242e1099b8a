#include "zk/client/annotate/shapes.hpp"

#include <cmath>
#include <limits>
#include <utility>

#include "geometry.hpp"

namespace zk::client::annotate {

using zk::proto::MarkTool;
using zk::proto::PointF;

std::vector<PointF> simplify_stroke(std::span<const PointF> points, float epsilon) {
  const std::size_t n = points.size();
  if (n <= 2) return {points.begin(), points.end()};
  // Each range keeps its two ends; the split point of a range that does not simplify to its ends
  // is kept and both halves are taken again. Iterative, so a long stroke cannot exhaust the stack.
  std::vector<bool> keep(n, false);
  keep[0] = keep[n - 1] = true;
  std::vector<std::pair<std::size_t, std::size_t>> ranges{{0, n - 1}};
  while (!ranges.empty()) {
    const auto [lo, hi] = ranges.back();
    ranges.pop_back();
    if (hi - lo < 2) continue;
    const PointF first = points[lo];
    const PointF last = points[hi];
    const bool closed = geometry::distance(first, last) < 0.000001f;
    const std::size_t end = closed ? hi : hi - 1;
    std::size_t split = lo + 1;
    float farthest = -std::numeric_limits<float>::infinity();
    for (std::size_t i = lo + 1; i <= end; ++i) {
      const float d = closed ? geometry::distance(points[i], first)
                             : geometry::segment_distance(points[i], first, last);
      if (d >= farthest) {
        farthest = d;
        split = i;
      }
    }
    if (epsilon >= farthest || split == hi) continue;
    keep[split] = true;
    ranges.emplace_back(split, hi);
    ranges.emplace_back(lo, split);
  }
  std::vector<PointF> kept;
  for (std::size_t i = 0; i < n; ++i) {
    if (keep[i]) kept.push_back(points[i]);
  }
  return kept;
}

std::optional<RecognizedShape> recognize_shape(std::span<const PointF> points, float aspect) {
  if (points.size() < 4) return std::nullopt;
  std::vector<PointF> q;
  q.reserve(points.size());
  for (const PointF& p : points)
    q.emplace_back(p.first * aspect, p.second);

  float path = 0.0f;
  for (std::size_t i = 1; i < q.size(); ++i)
    path += geometry::distance(q[i - 1], q[i]);
  // Coordinates that are not numbers take no part in the box (fmin and fmax skip them).
  float min_x = std::numeric_limits<float>::infinity();
  float min_y = min_x;
  float max_x = -min_x;
  float max_y = -min_x;
  for (const PointF& p : q) {
    min_x = std::fmin(min_x, p.first);
    min_y = std::fmin(min_y, p.second);
    max_x = std::fmax(max_x, p.first);
    max_y = std::fmax(max_y, p.second);
  }
  const float diagonal = geometry::length(max_x - min_x, max_y - min_y);
  if (diagonal < 0.02f) return std::nullopt;

  const float chord = geometry::distance(q.front(), q.back());
  if (chord > 0.85f * path) {
    const float tolerance = 0.06f * chord;
    bool straight = true;
    for (const PointF& p : q) {
      if (!(geometry::segment_distance(p, q.front(), q.back()) < tolerance)) {
        straight = false;
        break;
      }
    }
    if (straight) return RecognizedShape{MarkTool::Line, {points.front(), points.back()}};
  }
  if (chord > 0.25f * diagonal) return std::nullopt;
  if (2.0f * diagonal > path) return std::nullopt;

  const float epsilon = 0.08f * diagonal;
  std::vector<PointF> s = simplify_stroke(q, epsilon);
  if (s.size() >= 3 && geometry::distance(s.front(), s.back()) < 0.25f * diagonal) s.pop_back();
  if (s.size() >= 4 && geometry::segment_distance(s.front(), s.back(), s[1]) < epsilon) {
    s.erase(s.begin());
  }
  const std::vector<PointF> corners{{min_x / aspect, min_y}, {max_x / aspect, max_y}};
  if (s.size() == 3) {
    for (PointF& p : s)
      p.first /= aspect;
    return RecognizedShape{MarkTool::Triangle, std::move(s)};
  }
  if (s.size() == 4) return RecognizedShape{MarkTool::Rectangle, corners};

  const float cx = (min_x + max_x) * 0.5f;
  const float cy = (min_y + max_y) * 0.5f;
  const float rx = std::max((max_x - min_x) * 0.5f, 0.0001f);
  const float ry = std::max((max_y - min_y) * 0.5f, 0.0001f);
  float deviation = 0.0f;
  for (const PointF& p : q) {
    const float dx = (p.first - cx) / rx;
    const float dy = (p.second - cy) / ry;
    deviation += std::fabs(std::sqrt(dx * dx + dy * dy) - 1.0f);
  }
  if (deviation / static_cast<float>(q.size()) < 0.15f) {
    return RecognizedShape{MarkTool::Ellipse, corners};
  }
  return std::nullopt;
}

}  // namespace zk::client::annotate
