#include "zorvik/host/control/refusal_runs.hpp"

#include "zk/base/log.hpp"
#include "zorvik/host/control/service.hpp"

namespace zorvik::host::control {

void RefusalRuns::refused(const std::string& peer, Instant now) {
  std::lock_guard lock(mutex_);
  const LineRuns::Turn turn = runs_.line(now);
  if (turn.sum_up > 0)
    zk::log::warn(kLogTarget, "refused {} more control connections of other programs", turn.sum_up);
  if (turn.write) {
    zk::log::warn(kLogTarget,
                  "refused a control connection from {}: not a program of the person at this "
                  "computer",
                  peer);
  }
}

}  // namespace zorvik::host::control
