// The board of marks drawn over the shared screen. The host keeps the board that counts; each
// session window keeps a copy that the same operations change. JSON: {"marks":[...],"seq":N}.
//
// Points are fractions of the remote picture (x of its width, y of its height, origin top left);
// where distances matter x is multiplied by the picture's aspect (width / height), so lengths are
// fractions of the picture's height.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include <boost/describe/class.hpp>

#include "zk/base/error.hpp"
#include "zk/proto/annotate.hpp"

namespace zk::client::annotate {

using zk::proto::Annotate;
using zk::proto::Mark;
using zk::proto::MarkTool;
using zk::proto::PointF;

struct Board {
  static constexpr std::string_view kName = "Board";

  // What one board holds at most; operations beyond are refused whole.
  static constexpr std::size_t kMaxMarks = 2000;
  static constexpr std::size_t kMaxPoints = 10000;
  static constexpr std::size_t kMaxTextBytes = 4096;
  // The points of all marks together.
  static constexpr std::size_t kMaxTotalPoints = 200000;

  // In the order first added; a replaced mark keeps its place. No two share an id.
  std::vector<Mark> marks;
  // Advances by one for every applied mark, erase or clear, never for a pointer.
  std::uint64_t seq = 0;

  // A mark is added or replaces the one with its id, an erase removes the listed ids, a clear
  // removes everything; a pointer changes nothing. Refused, changing nothing and keeping `seq`: a
  // new mark on a full board, a mark over the point or text limit or one that takes the board's
  // points past kMaxTotalPoints, and any value that is not finite (a pointer's position
  // included).
  zk::Status apply(const Annotate& op);

  // The ids of the marks whose author is byte for byte `author`, in board order.
  std::vector<std::uint64_t> mark_ids_by_author(std::string_view author) const;

  // The ids, in board order, of the marks on `display` that pass within `radius` (height units)
  // of `point` (picture-relative); `aspect` is the picture's width / height. Bounds count as hits.
  std::vector<std::uint64_t> marks_hit(std::uint32_t display, PointF point, float radius,
                                       float aspect) const;

  bool operator==(const Board&) const = default;
};
BOOST_DESCRIBE_STRUCT(Board, (), (marks, seq))

// The line along which a mark is drawn and hit, picture-relative: a rectangle or area as its five
// corners (the first again last), an ellipse as 49 points round its bounding box, a triangle as
// its corners closed; any other mark, or one with too few points, as its own points.
std::vector<PointF> shape_outline(const Mark& mark);

}  // namespace zk::client::annotate
