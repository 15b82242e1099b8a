#include "zorvik/host/control/refusal_runs.hpp"

#include <algorithm>

#include "zk/base/log.hpp"
#include "zorvik/host/control/service.hpp"

namespace zorvik::host::control {

void RefusalRuns::refused(const std::string& peer, Instant now) {
  std::lock_guard lock(mutex_);
  // A clock that went backwards counts as no time passed.
  const bool quiet = now > last_ && now - last_ >= kRefusalRunGap;
  if (in_run_ && !quiet) {
    ++more_;
    last_ = std::max(last_, now);
    if (now > summed_ && now - summed_ >= kRefusalRunGap) {
      sum_up();
      summed_ = now;
    }
    return;
  }
  sum_up();
  in_run_ = true;
  last_ = now;
  summed_ = now;
  zk::log::warn(kLogTarget,
                "refused a control connection from {}: not a program of the person at this "
                "computer",
                peer);
}

void RefusalRuns::sum_up() {
  if (more_ == 0) return;
  zk::log::warn(kLogTarget, "refused {} more control connections of other programs", more_);
  more_ = 0;
}

}  // namespace zorvik::host::control
