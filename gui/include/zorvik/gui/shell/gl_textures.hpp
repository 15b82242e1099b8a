// The GPU side of a window's textures, on whichever OpenGL context is current when they are
// used: uploaded pictures, the font atlas and render targets. The windows' GL contexts share
// objects, so every window draws with one font texture.
#pragma once

#include <cstdint>
#include <memory>

#include "zorvik/gui/shell/gui_context.hpp"

namespace zorvik::gui::shell {

// The atlas's texture, one for every window given the same record.
struct GlFontTexture {
  std::uint32_t id = 0;
  std::uint64_t generation = 0;
};

std::unique_ptr<TextureBackend> make_gl_textures(std::shared_ptr<GlFontTexture> fonts);
// Deletes the font texture, on the context current now.
void release_gl_font_texture(GlFontTexture& fonts);

}  // namespace zorvik::gui::shell
