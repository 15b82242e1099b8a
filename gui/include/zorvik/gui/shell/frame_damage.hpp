// What of a window differs between the frame it shows and the next: the draw commands that
// changed (their old and new places), and where pictures whose texels changed are drawn. A
// window that keeps its last frame draws and shows only that part again.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "zorvik/gui/shell/gui_context.hpp"

namespace zorvik::gui::shell {

// A rectangle of the framebuffer in pixels, from the top-left corner: [x0, x1) x [y0, y1).
struct PixelArea {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;

  bool empty() const { return x1 <= x0 || y1 <= y0; }
  int width() const { return x1 - x0; }
  int height() const { return y1 - y0; }
  PixelArea joined(const PixelArea& other) const;
  PixelArea cut_to(const PixelArea& other) const;
  friend bool operator==(const PixelArea&, const PixelArea&) = default;
};

class FrameDamage {
 public:
  // The part of a `width` x `height` framebuffer that `frame` draws differently from the frame
  // given before it, with `textures` changed in between; none when nothing differs, the whole
  // framebuffer for the first frame, a new size or `everything`.
  std::optional<PixelArea> next(const ImDrawData& frame, std::span<const TextureDamage> textures,
                                int width, int height, bool everything);
  // The next frame is compared with nothing: all of it is new.
  void forget() { shown_.clear(), known_ = false; }

 private:
  struct Command {
    std::uint64_t hash = 0;
    ImTextureID texture = nullptr;
    PixelArea area;           // where its pixels can land
    bool state = false;       // a callback that changes how what follows is drawn
    bool quad = false;        // one textured rectangle, mapped by `corners`
    ImDrawVert corners[2]{};  // its top-left and bottom-right corners
  };
  std::vector<Command> shown_;
  bool known_ = false;
  int width_ = 0, height_ = 0;
};

// Cuts every command of `frame` to `area` (framebuffer pixels), so that drawing it touches
// nothing else.
void cut_frame_to(ImDrawData& frame, const PixelArea& area);

// What of `area` none of `holes` covers, as rectangles that do not overlap.
std::vector<PixelArea> cut_out(const PixelArea& area, std::span<const PixelArea> holes);

}  // namespace zorvik::gui::shell
