// Turning a picture to undo a monitor's rotation.
#pragma once

#include <cstdint>

#include "zk/media/captured_frame.hpp"

namespace zk::media {

// `degrees` is 0, 90, 180 or 270 (anything else leaves the picture as it is). At 90 the pixel at
// (x, y) goes to (H - 1 - y, x), at 270 to (y, W - 1 - x); both swap width and height.
CapturedFrame rotate_picture(const CapturedFrame& picture, std::uint16_t degrees);

}  // namespace zk::media
