// Pixels written straight into a window's framebuffer, past the toolkit's renderer.
#pragma once

#include <cstdint>
#include <span>

namespace zorvik::gui::shell {

// Puts RGBA rows (the last row first, as OpenGL reads them back) into the current context's
// window framebuffer, through a texture and framebuffer object of that context.
class FramebufferWriter {
 public:
  FramebufferWriter() = default;
  // On the context that wrote, which must be current.
  ~FramebufferWriter();
  FramebufferWriter(const FramebufferWriter&) = delete;
  FramebufferWriter& operator=(const FramebufferWriter&) = delete;

  void write(std::span<const std::uint8_t> rgba, int width, int height);

 private:
  std::uint32_t texture_ = 0, framebuffer_ = 0;
  int width_ = 0, height_ = 0;
};

}  // namespace zorvik::gui::shell
