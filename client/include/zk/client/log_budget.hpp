// A few log lines a minute for something a peer can repeat at will; the next line written says
// how many were left out.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "zk/client/clock.hpp"

namespace zk::client {

class LogBudget {
 public:
  static constexpr std::size_t kLinesPerPeriod = 5;
  static constexpr std::chrono::seconds kPeriod{60};

  // Whether a line may be written now; counts it as left out when not.
  bool allow(Clock::time_point now) {
    if (written_ == 0 || now - period_start_ >= kPeriod || now < period_start_) {
      period_start_ = now;
      written_ = 0;
    }
    if (written_ >= kLinesPerPeriod) {
      ++skipped_;
      return false;
    }
    ++written_;
    return true;
  }

  // " (and 199995 more like it left out of the log)" once lines were left out, else nothing;
  // starts a new count.
  std::string take_skipped_text() {
    if (skipped_ == 0) return {};
    const std::size_t skipped = std::exchange(skipped_, 0);
    return fmt::format(" (and {} more like it left out of the log)", skipped);
  }

 private:
  Clock::time_point period_start_{};
  std::size_t written_ = 0;
  std::size_t skipped_ = 0;
};

}  // namespace zk::client
