// Painting through the texture: the settled marks baked into it a batch at a time with the
// toolkit's renderer, the texture shown premultiplied, the others painted over it as usual.
#include "zorvik/gui/draw/mark_cache.hpp"

#include <algorithm>
#include <cmath>

#include "zorvik/gui/draw/draw_paint.hpp"
#include "zorvik/gui/shell/gui_context.hpp"

namespace zorvik::gui::draw {

namespace {

// A rectangle in points.
struct Box {
  float min_x, min_y, max_x, max_y;
};

// The texture's rectangle in whole pixels around `box`.
struct PixelBox {
  float x0, y0;
  std::uint32_t width, height;
  std::uint64_t pixels() const { return std::uint64_t{width} * height; }
};

PixelBox pixels_of(const Box& box, float scale) {
  const float x0 = std::floor(box.min_x * scale), y0 = std::floor(box.min_y * scale);
  const float x1 = std::ceil(box.max_x * scale), y1 = std::ceil(box.max_y * scale);
  const auto side = [](float v) {
    return v > 0.0F && v < 65536.0F ? static_cast<std::uint32_t>(v) : std::uint32_t{0};
  };
  return {x0, y0, side(x1 - x0), side(y1 - y0)};
}

}  // namespace

MarkCache::MarkCache() = default;
MarkCache::~MarkCache() = default;
MarkCache::MarkCache(MarkCache&&) noexcept = default;
MarkCache& MarkCache::operator=(MarkCache&&) noexcept = default;

void MarkCache::paint(shell::GuiContext& ctx, ImDrawList* list, const MarkSurface& surface,
                      std::span<const Mark> marks, Instant now) {
  update(ctx, *list, surface, marks, now);
  draw(ctx, list);
}

void MarkCache::update(shell::GuiContext& ctx, const ImDrawList& list, const MarkSurface& surface,
                       std::span<const Mark> marks, Instant now) {
  font_ = surface.font ? surface.font : ImGui::GetFont();
  picture_ = surface.picture;
  const PictureRect& r = picture_;
  shown_.clear();
  for (const Mark& m : marks) {
    if (m.display == surface.display) shown_.push_back(&m);
  }
  through_texture_ = false;
  step_ = {};
  const float scale = ImGui::GetIO().DisplayFramebufferScale.x > 0.0F
                          ? ImGui::GetIO().DisplayFramebufferScale.x
                          : 1.0F;

  // What can show: the clip rectangle, and the picture where it is larger (so a picture that
  // scrolls under the clip keeps its texture); the clip alone when that is too large.
  const ImVec2 clip_min = list.GetClipRectMin(), clip_max = list.GetClipRectMax();
  const Box clip{clip_min.x, clip_min.y, clip_max.x, clip_max.y};
  PixelBox box = pixels_of({std::min(clip.min_x, r.min_x), std::min(clip.min_y, r.min_y),
                            std::max(clip.max_x, r.max_x), std::max(clip.max_y, r.max_y)},
                           scale);
  if (box.pixels() > kMostPixels) box = pixels_of(clip, scale);
  if (shown_.empty() || box.pixels() == 0 || box.pixels() > kMostPixels) {
    plan_.drop();
    target_.reset();
    return;
  }

  const MarkCacheKey key{surface.display,
                         box.width,
                         box.height,
                         r.min_x * scale - box.x0,
                         r.min_y * scale - box.y0,
                         r.width() * scale,
                         r.height() * scale,
                         scale,
                         font_,
                         ctx.shared_fonts() ? ctx.shared_fonts()->generation : 0};
  const MarkCachePlan::Step step = plan_.next(shown_, key, now);
  origin_ = ImVec2(box.x0 / scale, box.y0 / scale);
  end_ = ImVec2(origin_.x + static_cast<float>(box.width) / scale,
                origin_.y + static_cast<float>(box.height) / scale);

  if (step.cached > step.bake_begin) {
    // A texture made now is clear already.
    bool fresh = false;
    if (!target_ || target_->size() != std::array<std::uint32_t, 2>{box.width, box.height}) {
      target_ = ctx.make_render_target(box.width, box.height);
      fresh = true;
    }
    bool painted = target_ && (step.bake_begin > 0 || fresh || target_->clear());
    if (painted) {
      if (!batch_) batch_ = std::make_unique<ImDrawList>(ImGui::GetDrawListSharedData());
      ImDrawList& batch = *batch_;
      batch._Data = ImGui::GetDrawListSharedData();
      batch._ResetForNewFrame();
      // Painted as the window's own list paints, so the pixels come out the same.
      batch.Flags = list.Flags;
      batch._FringeScale = list._FringeScale;
      batch.PushTextureID(font_->ContainerAtlas->TexID);
      batch.PushClipRect(origin_, end_);
      for (std::size_t i = step.bake_begin; i < step.cached; ++i)
        paint_mark(&batch, r, *shown_[i], font_);
      painted = target_->paint(batch, origin_, scale);
    }
    if (!painted) {
      // No texture to be had: everything is painted directly, and tried again next time.
      plan_.drop();
      target_.reset();
      return;
    }
    ctx.note_pixels_changed();
  }
  step_ = step;
  through_texture_ = target_ != nullptr;
}

void MarkCache::draw(shell::GuiContext& ctx, ImDrawList* list) {
  std::size_t from = 0;
  if (through_texture_) {
    if (step_.cached > 0) target_->draw(*list, origin_, end_);
    from = step_.cached;
    if (step_.more) ctx.request_repaint();
  }
  for (std::size_t i = from; i < shown_.size(); ++i)
    paint_mark(list, picture_, *shown_[i], font_);
}

}  // namespace zorvik::gui::draw
