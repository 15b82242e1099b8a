// Texts for OpenH264's integer results, which carry no text of their own.
#pragma once

#include <string>

namespace zk::media {

// A CM_RETURN code of an encoder call.
std::string openh264_result_text(int code);

// A DECODING_STATE bit mask of a decoder call.
std::string openh264_decoding_state_text(int state);

// A decoder state that still lets the packet count as decoded (possibly without a picture).
bool openh264_state_is_success(int state);

}  // namespace zk::media
