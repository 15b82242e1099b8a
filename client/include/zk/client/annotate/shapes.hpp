// Smart shapes: a finished freehand pen stroke that looks like a line, rectangle, ellipse or
// triangle becomes that shape, in the point conventions that shape_outline draws.
#pragma once

#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "zk/proto/annotate.hpp"

namespace zk::client::annotate {

struct RecognizedShape {
  // Line, Rectangle, Ellipse or Triangle.
  zk::proto::MarkTool tool;
  // Picture-relative: a line's own first and last points, the two corners of the bounding box of
  // a rectangle or ellipse, a triangle's three corners in stroke order.
  std::vector<zk::proto::PointF> points;
};

// `points` are picture-relative; `aspect` is the picture's width / height. None: the stroke
// stays a pen mark.
std::optional<RecognizedShape> recognize_shape(std::span<const zk::proto::PointF> points,
                                               float aspect);

// A subsequence of `points` that keeps the first and the last and drops those within `epsilon` of
// the simplified line (Ramer-Douglas-Peucker). A stroke that ends where it began (within 1e-6) is
// split at the point farthest from its start; on equal distances the later point is taken.
std::vector<zk::proto::PointF> simplify_stroke(std::span<const zk::proto::PointF> points,
                                               float epsilon);

}  // namespace zk::client::annotate
