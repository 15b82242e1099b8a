// The control service's refusals, logged once per run: the first refusal of a run writes its
// line, the ones after it are counted and summed up in one line at most every kRefusalRunGap,
// and in the next run's first line once the run is over. A flood of connections from another
// user then costs the log a line every few seconds at most.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>

#include "zorvik/host/clock.hpp"

namespace zorvik::host::control {

// Refusals closer together than this belong to one run.
inline constexpr Duration kRefusalRunGap = std::chrono::seconds(10);

class RefusalRuns {
 public:
  // A refusal of the peer `peer` (its address and port as text).
  void refused(const std::string& peer, Instant now);

 private:
  void sum_up();

  std::mutex mutex_;
  bool in_run_ = false;
  std::size_t more_ = 0;
  Instant last_{};
  Instant summed_{};
};

}  // namespace zorvik::host::control
