// A fingerprint of what a frame would put on the screen, so a window whose frame came out the
// same as the one it shows can skip drawing and swapping it: the idle repaints that keep events
// flowing then cost no rendering.
#pragma once

#include <imgui.h>

#include <cstdint>

namespace zorvik::gui::shell {

// Covers the display size, every vertex, index and command of `draw_data`, and `extra` (what
// changes the pixels behind the same commands: texture contents, the font atlas).
std::uint64_t draw_fingerprint(const ImDrawData& draw_data, std::uint64_t extra);

}  // namespace zorvik::gui::shell
