// Draws and shows a window's frames. Where the processor draws (a software OpenGL driver, as in
// most virtual machines) every pixel costs: a frame then draws only what differs from the one
// shown and copies just that part to the screen, keeping the rest of the last frame in the back
// buffer. On a graphics card the whole frame is drawn and swapped.
#pragma once

#include <imgui.h>

#include <functional>
#include <span>

#include "x11_window_ops.hpp"
#include "zorvik/gui/shell/frame_damage.hpp"
#include "zorvik/gui/shell/gui_context.hpp"

struct GLFWwindow;

namespace zorvik::gui::shell {

class FramePresenter {
 public:
  // `whole_frames` keeps to whole frames (a window that reads its pixels back, or is
  // transparent). The window's context must be current.
  FramePresenter(GLFWwindow* window, bool whole_frames);

  // Draws `frame` where it differs from the frame shown (`textures` changed since; everything
  // when `everything`), `before_show` then runs, and what was drawn is shown. The window is
  // cleared first except where `opaque` (display coordinates) is covered anyway. False when
  // nothing differed and nothing was drawn.
  bool present(ImDrawData& frame, std::span<const TextureDamage> textures, bool everything,
               const ImVec4& clear, std::span<const ImVec4> opaque,
               const std::function<void(int, int)>& before_show);
  // Whether frames are drawn and shown in part.
  bool partial() const { return copy_sub_buffer_ != nullptr; }

 private:
  using CopySubBuffer = void (*)(x11::Display*, unsigned long, int, int, int, int);
  GLFWwindow* window_;
  CopySubBuffer copy_sub_buffer_ = nullptr;
  FrameDamage damage_;
  // The framebuffer's size, and how many frames in a row were swapped at it (up to 2).
  int width_ = 0, height_ = 0;
  int steady_ = 0;
};

}  // namespace zorvik::gui::shell
