#include "openh264_status.hpp"

#include <fmt/format.h>
#include <wels/codec_api.h>

#include <array>
#include <utility>

namespace zk::media {

static_assert(cmResultSuccess == 0 && cmInitParaError == 1 && cmUnknownReason == 2 &&
              cmMallocMemeError == 3 && cmInitExpected == 4 && cmUnsupportedData == 5);
static_assert(dsErrorFree == 0 && dsFramePending == 0x01 && dsNoParamSets == 0x10);

std::string openh264_result_text(int code) {
  switch (code) {
    case cmResultSuccess:
      return "success";
    case cmInitParaError:
      return "invalid parameters";
    case cmUnknownReason:
      return "unknown failure";
    case cmMallocMemeError:
      return "out of memory";
    case cmInitExpected:
      return "the encoder is not initialised";
    case cmUnsupportedData:
      return "unsupported data";
    default:
      return fmt::format("error code {}", code);
  }
}

std::string openh264_decoding_state_text(int state) {
  static constexpr std::array<std::pair<int, const char*>, 11> kBits{{
      {dsFramePending, "a frame is pending"},
      {dsRefLost, "a reference picture is lost"},
      {dsBitstreamError, "the bit stream is damaged"},
      {dsDepLayerLost, "a dependency layer is lost"},
      {dsNoParamSets, "no parameter sets have arrived yet"},
      {dsDataErrorConcealed, "damaged data was concealed"},
      {dsRefListNullPtrs, "the reference list is incomplete"},
      {dsInvalidArgument, "invalid argument"},
      {dsInitialOptExpected, "the decoder is not initialised"},
      {dsOutOfMemory, "out of memory"},
      {dsDstBufNeedExpan, "the output buffer is too small"},
  }};
  std::string text;
  int rest = state;
  for (const auto& [bit, name] : kBits) {
    if ((state & bit) == 0) continue;
    if (!text.empty()) text += ", ";
    text += name;
    rest &= ~bit;
  }
  if (rest != 0) {
    if (!text.empty()) text += ", ";
    text += fmt::format("state 0x{:x}", rest);
  }
  return text.empty() ? "no error" : text;
}

bool openh264_state_is_success(int state) {
  // A pending frame is not a failure: the packet simply completed no picture yet.
  return (state & ~dsFramePending) == 0;
}

}  // namespace zk::media
