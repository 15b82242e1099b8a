// Textures on OpenGL 3.3: pictures uploaded from RGBA, the shared font texture, and render
// targets (a texture behind a framebuffer object) painted with the toolkit's own renderer.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <imgui.h>
#include <imgui_impl_opengl3.h>

#include <cstdint>

#include "zorvik/gui/shell/gl_textures.hpp"

namespace zorvik::gui::shell {

namespace {

GLuint gl_id(ImTextureID texture) {
  return static_cast<GLuint>(reinterpret_cast<std::intptr_t>(texture));
}

ImTextureID imgui_id(GLuint id) {
  return reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(id));
}

// The texture holds premultiplied colours: its colour is taken whole and covers by its alpha.
void premultiplied_blend(const ImDrawList* /*list*/, const ImDrawCmd* /*cmd*/) {
  glBlendEquation(GL_FUNC_ADD);
  glBlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
}

// What follows replaces the pixels below it: no blending, so no read of them either.
void no_blend(const ImDrawList* /*list*/, const ImDrawCmd* /*cmd*/) {
  glDisable(GL_BLEND);
}

// A framebuffer object around a texture. Framebuffers, unlike textures, belong to the context
// that made them: one is made again when another context paints.
class Framebuffer {
 public:
  Framebuffer() = default;
  ~Framebuffer() { forget(); }
  Framebuffer(const Framebuffer&) = delete;
  Framebuffer& operator=(const Framebuffer&) = delete;

  // Bound for drawing; false when it is not complete.
  bool bind(GLuint texture) {
    GLFWwindow* now = glfwGetCurrentContext();
    if (id_ != 0 && context_ != now) {
      // Made in a context that may be gone: its name means nothing here.
      id_ = 0;
    }
    if (id_ == 0) {
      glGenFramebuffers(1, &id_);
      context_ = now;
      glBindFramebuffer(GL_FRAMEBUFFER, id_);
      glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
      complete_ = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    } else {
      glBindFramebuffer(GL_FRAMEBUFFER, id_);
    }
    return complete_;
  }
  void forget() {
    if (id_ != 0 && context_ == glfwGetCurrentContext()) glDeleteFramebuffers(1, &id_);
    id_ = 0;
  }

 private:
  GLuint id_ = 0;
  GLFWwindow* context_ = nullptr;
  bool complete_ = false;
};

// The framebuffer, viewport, scissor and clear colour of whoever draws now, put back after.
class DrawingInto {
 public:
  DrawingInto(Framebuffer& framebuffer, GLuint texture, std::array<std::uint32_t, 2> size) {
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw_);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read_);
    glGetIntegerv(GL_VIEWPORT, viewport_);
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear_);
    scissor_ = glIsEnabled(GL_SCISSOR_TEST);
    complete_ = framebuffer.bind(texture);
    glViewport(0, 0, static_cast<GLsizei>(size[0]), static_cast<GLsizei>(size[1]));
  }
  ~DrawingInto() {
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(draw_));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read_));
    glViewport(viewport_[0], viewport_[1], viewport_[2], viewport_[3]);
    glClearColor(clear_[0], clear_[1], clear_[2], clear_[3]);
    if (scissor_) {
      glEnable(GL_SCISSOR_TEST);
    } else {
      glDisable(GL_SCISSOR_TEST);
    }
  }
  DrawingInto(const DrawingInto&) = delete;
  DrawingInto& operator=(const DrawingInto&) = delete;
  bool complete() const { return complete_; }

 private:
  GLint draw_ = 0, read_ = 0;
  GLint viewport_[4] = {};
  GLfloat clear_[4] = {};
  GLboolean scissor_ = GL_FALSE;
  bool complete_ = false;
};

class GlRenderTarget final : public RenderTarget {
 public:
  GlRenderTarget(GLuint texture, std::array<std::uint32_t, 2> size)
      : texture_(texture), size_(size) {}
  // The texture is shared by every context of the program; deleted on the one current now.
  ~GlRenderTarget() override {
    framebuffer_.forget();
    glDeleteTextures(1, &texture_);
  }
  GlRenderTarget(const GlRenderTarget&) = delete;
  GlRenderTarget& operator=(const GlRenderTarget&) = delete;

  std::array<std::uint32_t, 2> size() const override { return size_; }

  bool clear() override {
    DrawingInto into(framebuffer_, texture_, size_);
    if (!into.complete()) return false;
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    return true;
  }

  bool paint(ImDrawList& list, ImVec2 origin, float scale) override {
    ImDrawList* lists[] = {&list};
    ImDrawData data;
    data.Valid = true;
    data.CmdLists = lists;
    data.CmdListsCount = 1;
    data.TotalVtxCount = list.VtxBuffer.Size;
    data.TotalIdxCount = list.IdxBuffer.Size;
    data.DisplayPos = origin;
    data.DisplaySize =
        ImVec2(static_cast<float>(size_[0]) / scale, static_cast<float>(size_[1]) / scale);
    data.FramebufferScale = ImVec2(scale, scale);
    DrawingInto into(framebuffer_, texture_, size_);
    if (!into.complete()) return false;
    // The renderer blends straight colours for the colour and adds coverage for the alpha: over
    // a transparent start, that leaves premultiplied pixels.
    ImGui_ImplOpenGL3_RenderDrawData(&data);
    return true;
  }

  void draw(ImDrawList& list, ImVec2 min, ImVec2 max) const override {
    list.AddCallback(premultiplied_blend, nullptr);
    // Row 0 of a framebuffer's texture is the bottom of what was painted.
    list.AddImage(imgui_id(texture_), min, max, ImVec2(0, 1), ImVec2(1, 0));
    list.AddCallback(ImDrawCallback_ResetRenderState, nullptr);
  }

 private:
  GLuint texture_;
  std::array<std::uint32_t, 2> size_;
  Framebuffer framebuffer_;
};

class GlTextures final : public TextureBackend {
 public:
  explicit GlTextures(std::shared_ptr<GlFontTexture> fonts) : fonts_(std::move(fonts)) {}

  ImTextureID upload(const zk::media::RgbaPicture& picture, bool linear) override {
    return imgui_id(make_texture(picture.width, picture.height, linear, picture.pixels.data()));
  }
  void update(ImTextureID texture, const std::uint8_t* rgba, std::uint32_t width,
              const TextureBox& box) override {
    glBindTexture(GL_TEXTURE_2D, gl_id(texture));
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // The box's rows are read out of the whole picture's.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(width));
    const std::size_t first = (std::size_t{box.y0} * width + box.x0) * 4;
    glTexSubImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(box.x0), static_cast<GLint>(box.y0),
                    static_cast<GLsizei>(box.x1 - box.x0), static_cast<GLsizei>(box.y1 - box.y0),
                    GL_RGBA, GL_UNSIGNED_BYTE, rgba + first);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  }
  void release(ImTextureID texture) override {
    const GLuint id = gl_id(texture);
    glDeleteTextures(1, &id);
  }
  void prepare_fonts(ImFontAtlas& atlas, std::uint64_t generation) override {
    if (fonts_->id == 0 || fonts_->generation != generation) {
      unsigned char* pixels = nullptr;
      int width = 0, height = 0;
      atlas.GetTexDataAsRGBA32(&pixels, &width, &height);
      if (fonts_->id != 0) glDeleteTextures(1, &fonts_->id);
      fonts_->id = make_texture(static_cast<std::uint32_t>(width),
                                static_cast<std::uint32_t>(height), true, pixels);
      fonts_->generation = generation;
    }
    // The back end of each window makes a font texture of its own; every window draws with the
    // shared one, which outlives any single window.
    atlas.SetTexID(imgui_id(fonts_->id));
  }
  ImDrawCallback opaque_drawing() const override { return no_blend; }
  std::unique_ptr<RenderTarget> make_render_target(std::uint32_t width,
                                                   std::uint32_t height) override {
    GLint most = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &most);
    if (width == 0 || height == 0 || width > static_cast<std::uint32_t>(most) ||
        height > static_cast<std::uint32_t>(most))
      return nullptr;
    // Shown pixel for pixel: nearest keeps it exact.
    auto target = std::make_unique<GlRenderTarget>(make_texture(width, height, false, nullptr),
                                                   std::array<std::uint32_t, 2>{width, height});
    if (!target->clear()) return nullptr;
    return target;
  }

 private:
  static GLuint make_texture(std::uint32_t width, std::uint32_t height, bool linear,
                             const void* pixels) {
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    GLuint id = 0;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    const GLint filter = linear ? GL_LINEAR : GL_NEAREST;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(width),
                 static_cast<GLsizei>(height), 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
    return id;
  }

  std::shared_ptr<GlFontTexture> fonts_;
};

}  // namespace

std::unique_ptr<TextureBackend> make_gl_textures(std::shared_ptr<GlFontTexture> fonts) {
  return std::make_unique<GlTextures>(std::move(fonts));
}

void release_gl_font_texture(GlFontTexture& fonts) {
  if (fonts.id != 0) glDeleteTextures(1, &fonts.id);
  fonts.id = 0;
}

}  // namespace zorvik::gui::shell
