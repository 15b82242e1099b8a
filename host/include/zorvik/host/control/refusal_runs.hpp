// The control service's refusals, logged once per run (see LineRuns): a flood of connections from
// another user costs the log a line every few seconds at most.
#pragma once

#include <mutex>
#include <string>

#include "zorvik/host/clock.hpp"
#include "zorvik/host/line_runs.hpp"

namespace zorvik::host::control {

// Refusals closer together than this belong to one run.
inline constexpr Duration kRefusalRunGap = kLineRunGap;

class RefusalRuns {
 public:
  // A refusal of the peer `peer` (its address and port as text).
  void refused(const std::string& peer, Instant now);

 private:
  std::mutex mutex_;
  LineRuns runs_;
};

}  // namespace zorvik::host::control
