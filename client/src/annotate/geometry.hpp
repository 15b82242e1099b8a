// Plane geometry of the drawing board, all in f32 (the library is never built with fast-math, so
// results are the same bit for bit on every build).
#pragma once

#include <algorithm>
#include <cmath>

#include "zk/proto/annotate.hpp"

#ifdef __FAST_MATH__
#error "the drawing geometry must not be built with fast-math"
#endif

namespace zk::client::annotate::geometry {

using zk::proto::PointF;

inline float length(float dx, float dy) {
  return std::sqrt(dx * dx + dy * dy);
}

inline float distance(PointF a, PointF b) {
  return length(a.first - b.first, a.second - b.second);
}

// The distance from p to the segment a-b: to the nearest point of it, to a when a and b coincide.
inline float segment_distance(PointF p, PointF a, PointF b) {
  const float ex = b.first - a.first;
  const float ey = b.second - a.second;
  const float squared = ex * ex + ey * ey;
  if (squared == 0.0f) return distance(p, a);
  float s = ((p.first - a.first) * ex + (p.second - a.second) * ey) / squared;
  s = std::clamp(s, 0.0f, 1.0f);
  return length(p.first - (a.first + s * ex), p.second - (a.second + s * ey));
}

}  // namespace zk::client::annotate::geometry
