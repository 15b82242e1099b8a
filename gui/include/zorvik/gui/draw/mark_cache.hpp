// The board's marks of one painted surface (a session window's picture, one overlay) kept in a
// texture: the marks before the first one that changed in the last 500 ms are painted into it
// once, a bounded batch a frame, and the texture is shown in their place; the rest are painted
// every frame. A change of the display, of the picture's size or place in the texture, of the
// fonts, or of any mark already in the texture (an undo, an erase, a clear) starts it again.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include <imgui.h>

#include "zorvik/gui/draw/draw_input.hpp"
#include "zorvik/gui/draw/draw_state.hpp"

namespace zorvik::gui::shell {
class GuiContext;
class RenderTarget;
}  // namespace zorvik::gui::shell

namespace zorvik::gui::draw {

// What a texture's pixels were painted for: the same key, the same pixels.
struct MarkCacheKey {
  std::uint32_t display = 0;
  // The texture, in pixels.
  std::uint32_t width = 0, height = 0;
  // The picture within it, in pixels.
  float picture_x = 0, picture_y = 0, picture_width = 0, picture_height = 0;
  float scale = 1.0F;
  // The font the texts are laid out in, and the bake of the atlas it comes from.
  const void* font = nullptr;
  std::uint64_t fonts_generation = 0;
  friend bool operator==(const MarkCacheKey&, const MarkCacheKey&) = default;
};

// The bookkeeping, apart from any painting: which marks are in the texture, which go in this
// frame and which are painted directly.
class MarkCachePlan {
 public:
  // A mark changed more recently than this is painted directly, as are all after it.
  static constexpr std::chrono::milliseconds kSettle{500};
  // What one frame paints into the texture at most, counted in points (a mark's text bytes and
  // a little for the mark itself count too); one mark always goes.
  static constexpr std::size_t kBatchWeight = 8192;
  static std::size_t weight(const Mark& mark);

  struct Step {
    // Marks [bake_begin, cached) go into the texture this frame; it holds [0, bake_begin) from
    // earlier frames, nothing when bake_begin is 0 (it is cleared first then). Marks from
    // `cached` on are painted directly.
    std::size_t bake_begin = 0;
    std::size_t cached = 0;
    // Settled marks are left for later frames.
    bool more = false;
  };

  // `marks` are the display's marks in board order. The marks there when the plan first sees
  // a display count as settled; any seen later, or changed, as changed then.
  Step next(std::span<const Mark* const> marks, const MarkCacheKey& key, Instant now);
  // The texture is gone: nothing is in it any more.
  void drop();
  std::size_t cached() const { return cached_.size(); }

 private:
  struct Seen {
    Mark mark;
    std::uint64_t version = 0;
    std::optional<Instant> changed_at;  // none: settled before the plan saw it
  };
  void observe(std::span<const Mark* const> marks, Instant now, bool first);

  std::optional<MarkCacheKey> key_;
  std::vector<Seen> seen_;
  // (id, version) of the marks in the texture, in board order.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> cached_;
  std::uint64_t versions_ = 0;
};

// Where the surface is painted and with what.
struct MarkSurface {
  PictureRect picture;
  std::uint32_t display = 0;
  // The texts' font; the toolkit's current one when null.
  ImFont* font = nullptr;
};

class MarkCache {
 public:
  // The most pixels a texture may have; a larger surface is painted directly.
  static constexpr std::uint64_t kMostPixels = 4096ULL * 4096ULL;

  MarkCache();
  ~MarkCache();
  MarkCache(MarkCache&&) noexcept;
  MarkCache& operator=(MarkCache&&) noexcept;

  // Paints the marks of `surface.display` over its picture on `list`, within the list's clip
  // rectangle: through the texture where the context can make one, else all directly. Asks for
  // another frame while settled marks wait for the texture. `update`, then `draw`.
  void paint(shell::GuiContext& ctx, ImDrawList* list, const MarkSurface& surface,
             std::span<const Mark> marks, Instant now);
  // The texture brought up to date for this frame: started again when it must be, and the next
  // batch of settled marks painted into it. `list` is the one `draw` paints on; `marks` must
  // stay as they are until then.
  void update(shell::GuiContext& ctx, const ImDrawList& list, const MarkSurface& surface,
              std::span<const Mark> marks, Instant now);
  // The texture and, over it, the marks it does not hold.
  void draw(shell::GuiContext& ctx, ImDrawList* list);

  // For tests and benchmarks: how many marks the texture holds.
  std::size_t cached() const { return plan_.cached(); }

 private:
  MarkCachePlan plan_;
  // This frame's, from `update` to `draw`.
  PictureRect picture_;
  ImFont* font_ = nullptr;
  ImVec2 origin_{}, end_{};
  MarkCachePlan::Step step_;
  bool through_texture_ = false;
  std::unique_ptr<shell::RenderTarget> target_;
  // The batch painted into the texture, kept for its buffers.
  std::unique_ptr<ImDrawList> batch_;
  std::vector<const Mark*> shown_;
};

}  // namespace zorvik::gui::draw
