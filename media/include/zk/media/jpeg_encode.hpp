// JPEG encoding through libjpeg-turbo, for pictures sent in chat.
#pragma once

#include <cstdint>
#include <vector>

#include "zk/base/error.hpp"
#include "zk/media/rgb_picture.hpp"

namespace zk::media {

// A baseline JPEG at `quality` (1 to 100: libjpeg's own tables scaled by its quality rule).
// "the picture is empty" for a side of 0 or too few pixels; libjpeg's errors as its text.
zk::Result<std::vector<std::uint8_t>> encode_jpeg(const RgbPicture& picture, int quality);

}  // namespace zk::media
