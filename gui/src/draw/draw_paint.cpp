#include <algorithm>
#include <cmath>

#include "zk/client/annotate/board.hpp"
#include "zorvik/gui/draw/draw_paint.hpp"
#include "zorvik/gui/widgets/symbols.hpp"

namespace zorvik::gui::draw {

namespace {

// The share of cover the see-through tools give.
constexpr float kSeeThrough = 0.35F;

ImVec2 absolute(const PictureRect& r, PointF p) {
  return ImVec2(r.min_x + p.first * r.width(), r.min_y + p.second * r.height());
}

// Into one buffer kept for the thread: a full board would otherwise cost an allocation a mark.
// What it gives lasts until the next call.
std::span<const ImVec2> absolute(const PictureRect& r, std::span<const PointF> points) {
  thread_local std::vector<ImVec2> out;
  out.clear();
  for (const PointF& p : points)
    out.push_back(absolute(r, p));
  return out;
}

void paint_arrow(ImDrawList* list, ImVec2 a, ImVec2 b, float w, ImU32 colour) {
  const float dx = b.x - a.x, dy = b.y - a.y;
  const float length = std::sqrt(dx * dx + dy * dy);
  if (!(length >= 1.0F)) return;
  const float head = std::min(length / 2.0F, std::max(4.0F * w, 10.0F));
  const ImVec2 d(dx / length, dy / length);
  const ImVec2 c(b.x - head * d.x, b.y - head * d.y);
  const ImVec2 line[2] = {a, c};
  list->AddPolyline(line, 2, colour, ImDrawFlags_None, w);
  const ImVec2 n(0.55F * head * -d.y, 0.55F * head * d.x);
  list->AddTriangleFilled(b, ImVec2(c.x + n.x, c.y + n.y), ImVec2(c.x - n.x, c.y - n.y), colour);
}

void paint_text(ImDrawList* list, const PictureRect& r, const Mark& m, ImFont* font, ImU32 colour) {
  const ImVec2 p = absolute(r, m.points.front());
  const float size = std::max(std::clamp(m.width * 7.0F, 0.015F, 0.08F) * r.height(), 8.0F);
  const float wrap = std::max(r.max_x - p.x, 40.0F);
  if (m.text.empty()) return;
  const std::string shown = widgets::display_text(m.text);
  list->AddText(font, size, ImVec2(p.x + 1.0F, p.y + 1.0F), IM_COL32(0, 0, 0, 140), shown.data(),
                shown.data() + shown.size(), wrap);
  list->AddText(font, size, p, colour, shown.data(), shown.data() + shown.size(), wrap);
}

void paint_sticky(ImDrawList* list, const PictureRect& r, const Mark& m, ImFont* font) {
  const ImVec2 p = absolute(r, m.points.front());
  const float q = 0.16F * r.height();
  list->AddRectFilled(ImVec2(p.x + 2.0F, p.y + 3.0F), ImVec2(p.x + q + 2.0F, p.y + q + 3.0F),
                      IM_COL32(0, 0, 0, 60));
  const Rgba paper = paper_colour(m.color);
  list->AddRectFilled(p, ImVec2(p.x + q, p.y + q), IM_COL32(paper[0], paper[1], paper[2], 255),
                      3.0F);
  list->AddRectFilled(p, ImVec2(p.x + q, p.y + 0.08F * q), straight(premultiply(m.color)), 3.0F);
  if (m.text.empty()) return;
  list->PushClipRect(p, ImVec2(p.x + q, p.y + q), true);
  list->AddText(font, std::max(q / 9.0F, 8.0F), ImVec2(p.x + 6.0F, p.y + 0.12F * q),
                IM_COL32(0, 0, 0, 255), m.text.data(), m.text.data() + m.text.size(), q - 12.0F);
  list->PopClipRect();
}

}  // namespace

Rgba premultiply(const Rgba& c) {
  const unsigned a = c[3];
  if (a == 0) return {0, 0, 0, 0};
  if (a == 255) return c;
  Rgba out{0, 0, 0, c[3]};
  for (std::size_t i = 0; i < 3; ++i) {
    const unsigned ca = c[i] * a;
    out[i] = static_cast<std::uint8_t>((ca + ((ca + 128) >> 8) + 128) >> 8);
  }
  return out;
}

Rgba scale_premultiplied(const Rgba& c, float k) {
  Rgba out{};
  for (std::size_t i = 0; i < 4; ++i)
    out[i] =
        static_cast<std::uint8_t>(std::clamp(static_cast<float>(c[i]) * k + 0.5F, 0.0F, 255.0F));
  return out;
}

ImU32 straight(const Rgba& c) {
  if (c[3] == 0) return IM_COL32(0, 0, 0, 0);
  const auto un = [&](std::uint8_t v) {
    return static_cast<unsigned>(std::min(255u, (v * 255u + c[3] / 2u) / c[3]));
  };
  return IM_COL32(un(c[0]), un(c[1]), un(c[2]), c[3]);
}

ImU32 mark_paint_colour(const Mark& m) {
  const Rgba p = premultiply(m.color);
  if (m.tool == MarkTool::Highlighter || m.tool == MarkTool::Area)
    return straight(scale_premultiplied(p, kSeeThrough));
  return straight(p);
}

void paint_stroke(ImDrawList* list, std::span<const ImVec2> points, float width, ImU32 colour) {
  if (points.empty()) return;
  if (points.size() > 1 && width > 0.0F && (colour & IM_COL32_A_MASK) != 0)
    list->AddPolyline(points.data(), static_cast<int>(points.size()), colour, ImDrawFlags_None,
                      width);
  list->AddCircleFilled(points.front(), width / 2.0F, colour);
  if (points.size() > 1) list->AddCircleFilled(points.back(), width / 2.0F, colour);
}

void paint_mark(ImDrawList* list, const PictureRect& r, const Mark& m, ImFont* font) {
  const float w = std::max(m.width * r.height(), 1.0F);
  const ImU32 colour = mark_paint_colour(m);
  // Fully see-through: nothing to paint (the draw list would still add its vertices).
  if ((colour & IM_COL32_A_MASK) == 0 && m.tool != MarkTool::Sticky) return;
  switch (m.tool) {
    case MarkTool::Pen:
    case MarkTool::Highlighter: {
      const auto points = absolute(r, m.points);
      paint_stroke(list, points, w, colour);
      break;
    }
    case MarkTool::Line:
      if (m.points.size() >= 2) {
        const ImVec2 line[2] = {absolute(r, m.points[0]), absolute(r, m.points[1])};
        list->AddPolyline(line, 2, colour, ImDrawFlags_None, w);
      }
      break;
    case MarkTool::Arrow:
      if (m.points.size() >= 2)
        paint_arrow(list, absolute(r, m.points[0]), absolute(r, m.points[1]), w, colour);
      break;
    case MarkTool::Rectangle:
    case MarkTool::Ellipse:
    case MarkTool::Triangle: {
      const auto outline = zk::client::annotate::shape_outline(m);
      const auto points = absolute(r, outline);
      paint_stroke(list, points, w, colour);
      break;
    }
    case MarkTool::Text:
      if (!m.points.empty()) paint_text(list, r, m, font, colour);
      break;
    case MarkTool::Sticky:
      if (!m.points.empty()) paint_sticky(list, r, m, font);
      break;
    case MarkTool::Area:
      if (m.points.size() >= 2) {
        const ImVec2 a = absolute(r, m.points[0]), b = absolute(r, m.points[1]);
        list->AddRectFilled(ImVec2(std::min(a.x, b.x), std::min(a.y, b.y)),
                            ImVec2(std::max(a.x, b.x), std::max(a.y, b.y)), colour);
      }
      break;
  }
}

void paint_drawings(ImDrawList* list, const PictureRect& rect, std::span<const Mark> marks,
                    std::uint32_t display, ImFont* font) {
  if (!font) font = ImGui::GetFont();
  for (const Mark& m : marks) {
    if (m.display == display) paint_mark(list, rect, m, font);
  }
}

}  // namespace zorvik::gui::draw
