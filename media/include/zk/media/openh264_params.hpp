// The encoder's parameter table, shared with the benchmark's bare encoder so that both always
// run with the same settings. Includes OpenH264's own header: only code that talks to the
// library directly includes this.
#pragma once

#include <wels/codec_api.h>

#include <cstdint>

namespace zk::media {

// Fills `params` (already holding the library's defaults) for one picture size and rate.
void fill_encoder_params(SEncParamExt& params, std::uint32_t width, std::uint32_t height,
                         std::uint32_t bitrate, std::uint32_t frame_rate, bool fast_mode);

// Turns already-initialised parameters into `threads` slices encoded side by side.
void set_encoder_slices(SEncParamExt& params, std::uint16_t threads);

}  // namespace zk::media
