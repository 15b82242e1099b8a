#include "zorvik/host/line_runs.hpp"

#include <algorithm>
#include <utility>

namespace zorvik::host {

LineRuns::Turn LineRuns::line(Instant now) {
  Turn turn;
  // A clock that went backwards counts as no time passed.
  const bool quiet = now > last_ && now - last_ >= kLineRunGap;
  if (in_run_ && !quiet) {
    ++more_;
    last_ = std::max(last_, now);
    if (now > summed_ && now - summed_ >= kLineRunGap) {
      turn.sum_up = std::exchange(more_, 0);
      summed_ = now;
    }
    return turn;
  }
  turn.sum_up = std::exchange(more_, 0);
  turn.write = true;
  in_run_ = true;
  last_ = now;
  summed_ = now;
  return turn;
}

}  // namespace zorvik::host
