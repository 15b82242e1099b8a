#include "zk/media/frame_trace.hpp"

namespace zk::media {

std::string_view trace_step_name(TraceStep step) {
  switch (step) {
    case TraceStep::kDamage:
      return "damage";
    case TraceStep::kCapture:
      return "capture";
    case TraceStep::kConvert:
      return "convert";
    case TraceStep::kEncode:
      return "encode";
    case TraceStep::kWrite:
      return "write";
    case TraceStep::kRead:
      return "read";
    case TraceStep::kDecode:
      return "decode";
    case TraceStep::kPresent:
      return "present";
  }
  return "?";
}

}  // namespace zk::media
