// The drawing board the host keeps for everyone connected: the marks in the order they were
// first added, and a change counter that is 0 for an empty board.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zk/base/error.hpp"
#include "zk/proto/annotate.hpp"

namespace zorvik::host {

inline constexpr std::size_t kBoardMaxMarks = 2000;
inline constexpr std::size_t kBoardMaxPoints = 10000;
inline constexpr std::size_t kBoardMaxText = 4096;

struct Board {
  std::vector<zk::proto::Mark> marks;
  std::uint64_t seq = 0;

  // A mark replaces the one of its id in place or is appended, an erase removes the listed
  // ids, a clear removes all; each advances `seq`, also when nothing matched. A pointer changes
  // nothing. A mark that would pass the board's limits (2,000 marks, 10,000 points, 4 KiB of
  // text) or holds a value that is not finite is refused and changes nothing.
  zk::Status apply(const zk::proto::Annotate& op);
  bool holds(std::uint64_t id) const;

  bool operator==(const Board&) const = default;
};

}  // namespace zorvik::host
