#include "zk/client/annotate/board.hpp"

#include <algorithm>
#include <cmath>
#include <variant>

#include "geometry.hpp"

namespace zk::client::annotate {

namespace {

bool finite(PointF p) {
  return std::isfinite(p.first) && std::isfinite(p.second);
}

zk::Status check_mark(const Mark& mark) {
  if (mark.points.size() > Board::kMaxPoints) {
    return fail(Error::format("A drawn mark may have at most {} points; this one has {}.",
                              Board::kMaxPoints, mark.points.size()));
  }
  if (mark.text.size() > Board::kMaxTextBytes) {
    return fail(Error::format("A drawn mark's text may be at most {} bytes; this one has {}.",
                              Board::kMaxTextBytes, mark.text.size()));
  }
  if (!std::isfinite(mark.width) || !std::all_of(mark.points.begin(), mark.points.end(), finite)) {
    return fail(Error::from_text("A drawn mark with a number that is not finite was dropped."));
  }
  return {};
}

// Lines of a text mark as the painter lays them out: split at each line feed, a carriage return
// just before it not part of the line, no further line after a final line feed. Characters are
// Unicode scalar values.
struct TextExtent {
  std::size_t lines = 0;
  std::size_t longest = 0;
};

TextExtent text_extent(std::string_view text) {
  TextExtent extent;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (end != std::string_view::npos && !line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    std::size_t chars = 0;
    for (char c : line) {
      if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++chars;
    }
    extent.longest = std::max(extent.longest, chars);
    ++extent.lines;
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return extent;
}

bool box_hit(PointF p, float left, float top, float w, float h, float r) {
  return left - r <= p.first && p.first <= left + w + r && top - r <= p.second &&
         p.second <= top + h + r;
}

// Whether shape_outline makes a line of its own rather than giving the mark's points.
bool has_shape_outline(const Mark& mark) {
  const std::size_t n = mark.points.size();
  switch (mark.tool) {
    case MarkTool::Rectangle:
    case MarkTool::Area:
    case MarkTool::Ellipse:
      return n >= 2;
    case MarkTool::Triangle:
      return n >= 3;
    default:
      return false;
  }
}

// Whether `p` (x scaled) lies within `t` of the line through `line` once its x is scaled by the
// aspect.
bool line_hit(const std::vector<PointF>& line, PointF p, float t, float aspect) {
  const auto scaled = [aspect](PointF point) { return PointF{point.first * aspect, point.second}; };
  if (line.empty()) return false;
  if (line.size() == 1) return geometry::distance(p, scaled(line[0])) <= t;
  for (std::size_t i = 0; i + 1 < line.size(); ++i) {
    if (geometry::segment_distance(p, scaled(line[i]), scaled(line[i + 1])) <= t) return true;
  }
  return false;
}

bool mark_hit(const Mark& mark, PointF p, float r, float aspect) {
  const auto& pts = mark.points;
  if (mark.tool == MarkTool::Text || mark.tool == MarkTool::Sticky) {
    if (pts.empty()) return false;
    const float left = pts[0].first * aspect;
    const float top = pts[0].second;
    float w = 0.16f;
    float h = 0.16f;
    if (mark.tool == MarkTool::Text) {
      const float g = std::min(0.08f, std::max(0.015f, mark.width * 7.0f));
      const TextExtent extent = text_extent(mark.text);
      w = 0.55f * g * static_cast<float>(std::max<std::size_t>(1, extent.longest));
      h = 1.2f * g * static_cast<float>(std::max<std::size_t>(1, extent.lines));
    }
    return box_hit(p, left, top, w, h, r);
  }
  if (mark.tool == MarkTool::Area && pts.size() >= 2) {
    const auto [x0, y0] = pts[0];
    const auto [x1, y1] = pts[1];
    return std::min(x0, x1) * aspect - r <= p.first && p.first <= std::max(x0, x1) * aspect + r &&
           std::min(y0, y1) - r <= p.second && p.second <= std::max(y0, y1) + r;
  }
  const float t = r + mark.width * 0.5f;
  // A stroke is hit along its own points, read where they are: a board may hold many long ones.
  if (!has_shape_outline(mark)) return line_hit(mark.points, p, t, aspect);
  return line_hit(shape_outline(mark), p, t, aspect);
}

}  // namespace

zk::Status Board::apply(const Annotate& op) {
  if (const auto* mark = std::get_if<Mark>(&op)) {
    if (auto checked = check_mark(*mark); !checked) return checked;
    auto same =
        std::find_if(marks.begin(), marks.end(), [&](const Mark& m) { return m.id == mark->id; });
    std::size_t points = mark->points.size();
    for (auto it = marks.begin(); it != marks.end(); ++it) {
      if (it != same) points += it->points.size();
    }
    if (points > kMaxTotalPoints) {
      return fail(
          Error::format("The drawing board holds at most {} points in all; the mark was dropped.",
                        kMaxTotalPoints));
    }
    if (same != marks.end()) {
      *same = *mark;
    } else if (marks.size() >= kMaxMarks) {
      return fail(Error::format("The drawing board is full ({} marks); the new mark was dropped.",
                                kMaxMarks));
    } else {
      marks.push_back(*mark);
    }
  } else if (const auto* erase = std::get_if<zk::proto::Erase>(&op)) {
    std::vector<std::uint64_t> ids = erase->ids;
    std::sort(ids.begin(), ids.end());
    std::erase_if(marks,
                  [&](const Mark& m) { return std::binary_search(ids.begin(), ids.end(), m.id); });
  } else if (std::holds_alternative<zk::proto::Clear>(op)) {
    marks.clear();
  } else {
    const auto& pointer = std::get<zk::proto::Pointer>(op);
    if (pointer.at && !finite(*pointer.at)) {
      return fail(Error::from_text("A pointer at a position that is not finite was dropped."));
    }
    return {};
  }
  ++seq;
  return {};
}

std::vector<std::uint64_t> Board::mark_ids_by_author(std::string_view author) const {
  std::vector<std::uint64_t> ids;
  for (const Mark& mark : marks) {
    if (mark.author == author) ids.push_back(mark.id);
  }
  return ids;
}

std::vector<std::uint64_t> Board::marks_hit(std::uint32_t display, PointF point, float radius,
                                            float aspect) const {
  const PointF p{point.first * aspect, point.second};
  std::vector<std::uint64_t> ids;
  for (const Mark& mark : marks) {
    if (mark.display == display && mark_hit(mark, p, radius, aspect)) ids.push_back(mark.id);
  }
  return ids;
}

std::vector<PointF> shape_outline(const Mark& mark) {
  const auto& pts = mark.points;
  const std::size_t n = pts.size();
  switch (mark.tool) {
    case MarkTool::Rectangle:
    case MarkTool::Area:
      if (n >= 2) {
        const auto [x0, y0] = pts[0];
        const auto [x1, y1] = pts[1];
        return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}};
      }
      break;
    case MarkTool::Ellipse:
      if (n >= 2) {
        const auto [x0, y0] = pts[0];
        const auto [x1, y1] = pts[1];
        const float cx = (x0 + x1) * 0.5f;
        const float cy = (y0 + y1) * 0.5f;
        const float rx = std::fabs(x1 - x0) * 0.5f;
        const float ry = std::fabs(y1 - y0) * 0.5f;
        std::vector<PointF> outline;
        outline.reserve(49);
        for (int i = 0; i <= 48; ++i) {
          const float theta = (static_cast<float>(i) / 48.0f) * 6.2831855f;
          outline.emplace_back(cx + rx * std::cos(theta), cy + ry * std::sin(theta));
        }
        return outline;
      }
      break;
    case MarkTool::Triangle:
      if (n >= 3) return {pts[0], pts[1], pts[2], pts[0]};
      break;
    default:
      break;
  }
  return pts;
}

}  // namespace zk::client::annotate
