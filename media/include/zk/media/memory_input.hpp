// An input back end for tests that injects nothing and writes down every call instead.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "zk/media/input_backend.hpp"
#include "zk/media/input_channel.hpp"

namespace zk::media {

struct RecordingInputOptions {
  // Receives "move 100 200", "move by 1 -1", "button Left down", "scroll vertical -1",
  // "scroll horizontal 2", "key A up",
  // "key A down marked" (while key remaps are skipped), "bounds Rect { ... }".
  std::shared_ptr<std::vector<std::string>> log;
  // When set, each line starts with the milliseconds since `origin`: "@500 key A down".
  InputClock* clock = nullptr;
  InputClock::time_point origin{};
  KeyRepeatSettings repeat;
  // Operations that fail: "move", "move by", "button", "scroll vertical", "scroll horizontal",
  // "key".
  std::set<std::string> failing;
};

std::unique_ptr<InputBackend> recording_input_backend(RecordingInputOptions options);

}  // namespace zk::media
