#include "zorvik/gui/shell/frame_damage.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zorvik::gui::shell {

namespace {

// FNV-1a over 64-bit words, as the draw fingerprint hashes.
class Hasher {
 public:
  template <typename T>
  void value(const T& v) {
    unsigned char bytes[sizeof v];
    std::memcpy(bytes, &v, sizeof v);
    for (std::size_t i = 0; i < sizeof v; i += 8) {
      std::uint64_t word = 0;
      std::memcpy(&word, bytes + i, std::min<std::size_t>(8, sizeof v - i));
      state_ ^= word;
      state_ *= 0x100000001b3ULL;
      state_ ^= state_ >> 29;
    }
  }
  std::uint64_t result() const { return state_; }

 private:
  std::uint64_t state_ = 0xcbf29ce484222325ULL;
};

// A point of the display in framebuffer pixels.
struct Projection {
  ImVec2 origin, scale;
  float x(float v) const { return (v - origin.x) * scale.x; }
  float y(float v) const { return (v - origin.y) * scale.y; }
};

PixelArea outward(float x0, float y0, float x1, float y1) {
  return {static_cast<int>(std::floor(x0)), static_cast<int>(std::floor(y0)),
          static_cast<int>(std::ceil(x1)), static_cast<int>(std::ceil(y1))};
}

// Where the texels `box` of a `width` x `height` texture land when a rectangle from corner `a`
// to corner `b` shows the texture.
std::optional<PixelArea> texels_on_screen(const ImDrawVert& a, const ImDrawVert& b,
                                          const Projection& p, const TextureDamage& d) {
  const float du = b.uv.x - a.uv.x, dv = b.uv.y - a.uv.y;
  if (du == 0.0F || dv == 0.0F || d.width == 0 || d.height == 0) return std::nullopt;
  const auto x_of = [&](float texel) {
    return p.x(a.pos.x + (texel / static_cast<float>(d.width) - a.uv.x) * (b.pos.x - a.pos.x) / du);
  };
  const auto y_of = [&](float texel) {
    return p.y(a.pos.y +
               (texel / static_cast<float>(d.height) - a.uv.y) * (b.pos.y - a.pos.y) / dv);
  };
  const float x0 = x_of(static_cast<float>(d.box.x0)), x1 = x_of(static_cast<float>(d.box.x1));
  const float y0 = y_of(static_cast<float>(d.box.y0)), y1 = y_of(static_cast<float>(d.box.y1));
  // Filtering reads a texel's neighbours: the margin is one texel on screen and a pixel more.
  const float mx = std::abs((b.pos.x - a.pos.x) * p.scale.x / du / static_cast<float>(d.width)) + 1;
  const float my =
      std::abs((b.pos.y - a.pos.y) * p.scale.y / dv / static_cast<float>(d.height)) + 1;
  return outward(std::min(x0, x1) - mx, std::min(y0, y1) - my, std::max(x0, x1) + mx,
                 std::max(y0, y1) + my);
}

}  // namespace

PixelArea PixelArea::joined(const PixelArea& other) const {
  if (other.empty()) return *this;
  if (empty()) return other;
  return {std::min(x0, other.x0), std::min(y0, other.y0), std::max(x1, other.x1),
          std::max(y1, other.y1)};
}

PixelArea PixelArea::cut_to(const PixelArea& other) const {
  PixelArea cut{std::max(x0, other.x0), std::max(y0, other.y0), std::min(x1, other.x1),
                std::min(y1, other.y1)};
  return cut.empty() ? PixelArea{} : cut;
}

std::optional<PixelArea> FrameDamage::next(const ImDrawData& frame,
                                           std::span<const TextureDamage> textures, int width,
                                           int height, bool everything) {
  const PixelArea whole{0, 0, width, height};
  const Projection p{frame.DisplayPos, frame.FramebufferScale};
  std::vector<Command> commands;
  for (int n = 0; n < frame.CmdListsCount; ++n) {
    const ImDrawList& list = *frame.CmdLists[n];
    for (const ImDrawCmd& cmd : list.CmdBuffer) {
      Command c;
      Hasher h;
      h.value(cmd.UserCallback);
      if (cmd.UserCallback != nullptr) {
        h.value(cmd.UserCallbackData);
        c.hash = h.result();
        c.state = true;
        commands.push_back(c);
        continue;
      }
      h.value(cmd.ClipRect);
      h.value(cmd.TextureId);
      h.value(cmd.ElemCount);
      float x0 = FLT_MAX, y0 = FLT_MAX, x1 = -FLT_MAX, y1 = -FLT_MAX;
      const auto end = static_cast<int>(cmd.IdxOffset + cmd.ElemCount);
      for (int i = static_cast<int>(cmd.IdxOffset); i < end && i < list.IdxBuffer.Size; ++i) {
        const auto v = static_cast<int>(cmd.VtxOffset) + list.IdxBuffer[i];
        if (v >= list.VtxBuffer.Size) continue;
        const ImDrawVert& vertex = list.VtxBuffer[v];
        h.value(vertex.pos);
        h.value(vertex.uv);
        h.value(vertex.col);
        x0 = std::min(x0, vertex.pos.x), y0 = std::min(y0, vertex.pos.y);
        x1 = std::max(x1, vertex.pos.x), y1 = std::max(y1, vertex.pos.y);
      }
      c.hash = h.result();
      c.texture = cmd.TextureId;
      if (x0 <= x1 && y0 <= y1) {
        // A pixel more all round for what the rasteriser rounds outward.
        const PixelArea drawn = outward(p.x(x0) - 1, p.y(y0) - 1, p.x(x1) + 1, p.y(y1) + 1);
        const PixelArea clip = outward(p.x(cmd.ClipRect.x), p.y(cmd.ClipRect.y),
                                       p.x(cmd.ClipRect.z), p.y(cmd.ClipRect.w));
        c.area = drawn.cut_to(clip).cut_to(whole);
      }
      if (cmd.ElemCount == 6 && static_cast<int>(cmd.IdxOffset) + 2 < list.IdxBuffer.Size) {
        const auto a = static_cast<int>(cmd.VtxOffset) + list.IdxBuffer[cmd.IdxOffset];
        const auto b = static_cast<int>(cmd.VtxOffset) + list.IdxBuffer[cmd.IdxOffset + 2];
        if (a < list.VtxBuffer.Size && b < list.VtxBuffer.Size) {
          c.corners[0] = list.VtxBuffer[a];
          c.corners[1] = list.VtxBuffer[b];
          c.quad =
              c.corners[0].pos.x != c.corners[1].pos.x && c.corners[0].pos.y != c.corners[1].pos.y;
        }
      }
      commands.push_back(c);
    }
  }

  const bool fresh = everything || !known_ || width != width_ || height != height_;
  std::vector<Command> before = std::exchange(shown_, std::move(commands));
  known_ = true;
  width_ = width, height_ = height;
  if (fresh) return whole;

  const std::vector<Command>& now = shown_;
  const auto same = [](const Command& x, const Command& y) { return x.hash == y.hash; };
  std::size_t prefix = 0;
  while (prefix < before.size() && prefix < now.size() && same(before[prefix], now[prefix]))
    ++prefix;
  std::size_t suffix = 0;
  while (suffix < before.size() - prefix && suffix < now.size() - prefix &&
         same(before[before.size() - 1 - suffix], now[now.size() - 1 - suffix]))
    ++suffix;
  PixelArea damage;
  const std::vector<Command>* lists[] = {&before, &now};
  for (const std::vector<Command>* list : lists) {
    for (std::size_t i = prefix; i + suffix < list->size(); ++i) {
      // A changed state change alters everything after it.
      if ((*list)[i].state) return whole;
      damage = damage.joined((*list)[i].area);
    }
  }
  for (const TextureDamage& d : textures) {
    for (const Command& c : now) {
      if (c.state || c.texture != d.id || c.area.empty()) continue;
      std::optional<PixelArea> on_screen;
      if (c.quad) on_screen = texels_on_screen(c.corners[0], c.corners[1], p, d);
      damage = damage.joined(on_screen ? on_screen->cut_to(c.area) : c.area);
    }
  }
  if (damage.empty()) return std::nullopt;
  return damage.cut_to(whole);
}

void cut_frame_to(ImDrawData& frame, const PixelArea& area) {
  const ImVec2 scale = frame.FramebufferScale, origin = frame.DisplayPos;
  const ImVec4 cut{static_cast<float>(area.x0) / scale.x + origin.x,
                   static_cast<float>(area.y0) / scale.y + origin.y,
                   static_cast<float>(area.x1) / scale.x + origin.x,
                   static_cast<float>(area.y1) / scale.y + origin.y};
  for (int n = 0; n < frame.CmdListsCount; ++n) {
    for (ImDrawCmd& cmd : frame.CmdLists[n]->CmdBuffer) {
      if (cmd.UserCallback != nullptr) continue;
      ImVec4& clip = cmd.ClipRect;
      clip = ImVec4(std::max(clip.x, cut.x), std::max(clip.y, cut.y), std::min(clip.z, cut.z),
                    std::min(clip.w, cut.w));
      // Nothing of it left: the renderer skips an empty clip.
      if (clip.z < clip.x) clip.z = clip.x;
      if (clip.w < clip.y) clip.w = clip.y;
    }
  }
}

std::vector<PixelArea> cut_out(const PixelArea& area, std::span<const PixelArea> holes) {
  std::vector<PixelArea> left;
  if (!area.empty()) left.push_back(area);
  for (const PixelArea& hole : holes) {
    std::vector<PixelArea> next;
    for (const PixelArea& a : left) {
      const PixelArea h = a.cut_to(hole);
      if (h.empty()) {
        next.push_back(a);
        continue;
      }
      // Above and below the hole across the whole width, then beside it.
      const PixelArea parts[] = {{a.x0, a.y0, a.x1, h.y0},
                                 {a.x0, h.y1, a.x1, a.y1},
                                 {a.x0, h.y0, h.x0, h.y1},
                                 {h.x1, h.y0, a.x1, h.y1}};
      for (const PixelArea& part : parts) {
        if (!part.empty()) next.push_back(part);
      }
    }
    left = std::move(next);
  }
  return left;
}

}  // namespace zorvik::gui::shell
