// Which pixels of a see-through window cut to its content show: the bounding shape of a window
// on a screen without a compositor, made from what its frame left in the framebuffer.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace zorvik::gui::shell {

// From straight RGBA rows (`rows_upwards`: the last row first, as OpenGL reads them back), a
// bitmap of the window's rows top to bottom, each padded to a byte, the lowest bit the leftmost
// pixel: every pixel of at least half cover, and of the less covered ones but not transparent
// every other pixel (those where x + y is even), so what lies below shows through the gaps of a
// see-through mark. Empty when no pixel shows.
std::vector<std::uint8_t> content_mask(std::span<const std::uint8_t> rgba, int width, int height,
                                       bool rows_upwards);

// Such a window's colours as the screen shows them: the X server shows the framebuffer as it is,
// so a colour covering by a third would show a third as bright. Each partly covering pixel
// becomes its colour at full cover, the cover made whole; fully transparent and fully covering
// pixels stay. False when no pixel changed.
bool straighten_partial_cover(std::span<std::uint8_t> rgba);

}  // namespace zorvik::gui::shell
