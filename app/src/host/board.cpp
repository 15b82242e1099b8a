#include "zorvik/host/board.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace zorvik::host {

namespace {

bool finite_mark(const zk::proto::Mark& mark) {
  if (!std::isfinite(mark.width)) return false;
  return std::ranges::all_of(mark.points, [](const zk::proto::PointF& p) {
    return std::isfinite(p.first) && std::isfinite(p.second);
  });
}

}  // namespace

bool Board::holds(std::uint64_t id) const {
  return std::ranges::any_of(marks, [&](const zk::proto::Mark& m) { return m.id == id; });
}

zk::Status Board::apply(const zk::proto::Annotate& op) {
  if (const auto* mark = std::get_if<zk::proto::Mark>(&op)) {
    if (!finite_mark(*mark))
      return zk::fail(zk::Error::from_text("a mark with a value that is not finite"));
    if (mark->points.size() > kBoardMaxPoints) {
      return zk::fail(zk::Error::format("a mark of {} points, more than {}", mark->points.size(),
                                        kBoardMaxPoints));
    }
    if (mark->text.size() > kBoardMaxText) {
      return zk::fail(zk::Error::format("a mark of {} bytes of text, more than {}",
                                        mark->text.size(), kBoardMaxText));
    }
    auto it =
        std::ranges::find_if(marks, [&](const zk::proto::Mark& m) { return m.id == mark->id; });
    if (it != marks.end()) {
      *it = *mark;
    } else {
      if (marks.size() >= kBoardMaxMarks) {
        return zk::fail(zk::Error::format("the board holds {} marks already", kBoardMaxMarks));
      }
      marks.push_back(*mark);
    }
  } else if (const auto* erase = std::get_if<zk::proto::Erase>(&op)) {
    std::erase_if(marks, [&](const zk::proto::Mark& m) {
      return std::ranges::find(erase->ids, m.id) != erase->ids.end();
    });
  } else if (std::holds_alternative<zk::proto::Clear>(op)) {
    marks.clear();
  } else {
    return {};
  }
  ++seq;
  return {};
}

}  // namespace zorvik::host
