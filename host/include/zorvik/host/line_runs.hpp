// Lines of one kind that a flood could write without end, logged once per run: the first line of
// a run is written, the ones after it are counted and summed up in one line at most every
// kLineRunGap, and at the start of the next run once this one is over. A flood then costs the
// log a line every few seconds at most.
#pragma once

#include <cstddef>

#include "zorvik/host/clock.hpp"

namespace zorvik::host {

// Lines closer together than this belong to one run.
inline constexpr Duration kLineRunGap = std::chrono::seconds(10);

class LineRuns {
 public:
  struct Turn {
    // Lines left unwritten that are to be summed up now, before this line (0: none).
    std::size_t sum_up = 0;
    // This line is written: it starts a run.
    bool write = false;
  };
  // One more line at `now`. Not safe for use from several threads at once.
  Turn line(Instant now);

 private:
  bool in_run_ = false;
  std::size_t more_ = 0;
  Instant last_{};
  Instant summed_{};
};

}  // namespace zorvik::host
