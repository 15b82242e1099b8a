#include <cfloat>
#include <cmath>
#include <numbers>

#include "zorvik/gui/draw/draw_paint.hpp"

namespace zorvik::gui::draw {

namespace {

constexpr float kBox = 14.0F;

struct IconBox {
  ImVec2 min;
  ImVec2 at(float x, float y) const { return ImVec2(min.x + x * kBox, min.y + y * kBox); }
};

void segment(ImDrawList* list, ImVec2 a, ImVec2 b, ImU32 colour, float width) {
  const ImVec2 line[2] = {a, b};
  list->AddPolyline(line, 2, colour, ImDrawFlags_None, width);
}

template <std::size_t N>
void outline(ImDrawList* list, const IconBox& box, const float (&xy)[N][2], ImU32 colour,
             float width, bool closed) {
  ImVec2 points[N];
  for (std::size_t i = 0; i < N; ++i)
    points[i] = box.at(xy[i][0], xy[i][1]);
  list->AddPolyline(points, static_cast<int>(N), colour,
                    closed ? ImDrawFlags_Closed : ImDrawFlags_None, width);
}

template <std::size_t N>
void filled(ImDrawList* list, const IconBox& box, const float (&xy)[N][2], ImU32 colour) {
  ImVec2 points[N];
  for (std::size_t i = 0; i < N; ++i)
    points[i] = box.at(xy[i][0], xy[i][1]);
  list->AddConvexPolyFilled(points, static_cast<int>(N), colour);
}

// k times a colour over premultiplied channels, as the draw list takes it: straight channels
// stay and the cover shrinks.
ImU32 times(ImU32 colour, float k) {
  const float alpha = static_cast<float>((colour >> IM_COL32_A_SHIFT) & 0xFF) * k + 0.5F;
  return (colour & ~IM_COL32_A_MASK) |
         (static_cast<ImU32>(std::min(alpha, 255.0F)) << IM_COL32_A_SHIFT);
}

void undo_arrow(ImDrawList* list, const IconBox& box, ImU32 ink, bool mirrored) {
  const auto arc = collect_arc_points(box.min, mirrored);
  list->AddPolyline(arc.data(), static_cast<int>(arc.size()), ink, ImDrawFlags_None, 1.6F);
  const ImVec2 e = arc.back();
  const ImVec2 head[3] = {ImVec2(e.x - 3.5F, e.y - 3.0F), ImVec2(e.x, e.y + 1.0F),
                          ImVec2(e.x + 3.5F, e.y - 3.0F)};
  list->AddPolyline(head, 3, ink, ImDrawFlags_None, 1.6F);
}

}  // namespace

std::array<ImVec2, 15> collect_arc_points(ImVec2 box_min, bool mirrored) {
  std::array<ImVec2, 15> out{};
  const ImVec2 c(box_min.x + 0.5F * kBox, box_min.y + 0.62F * kBox);
  const float radius = 0.4F * kBox;
  for (int i = 0; i < 15; ++i) {
    const float a = 0.35F - static_cast<float>(i) * 3.4915926F / 14.0F;
    float x = c.x + radius * std::cos(a);
    if (mirrored) x = box_min.x + (box_min.x + kBox) - x;
    out[static_cast<std::size_t>(i)] = ImVec2(x, c.y + radius * std::sin(a));
  }
  return out;
}

DrawIcon tool_icon(DrawTool tool) {
  return static_cast<DrawIcon>(static_cast<std::uint8_t>(tool));
}

void paint_draw_icon(ImDrawList* list, ImVec2 min, ImVec2 max, DrawIcon icon, ImU32 ink,
                     ImU32 current, ImFont* font) {
  const IconBox box{ImVec2((min.x + max.x - kBox) / 2.0F, (min.y + max.y - kBox) / 2.0F)};
  switch (icon) {
    case DrawIcon::Pen: {
      const float body[4][2] = {{0.7F, 0}, {1, 0.3F}, {0.32F, 0.98F}, {0.02F, 0.68F}};
      outline(list, box, body, ink, 1.6F, true);
      const float tip[3][2] = {{0.02F, 0.68F}, {0.32F, 0.98F}, {0, 1}};
      filled(list, box, tip, current);
      break;
    }
    case DrawIcon::Highlighter:
      segment(list, box.at(0.05F, 0.8F), box.at(0.95F, 0.2F), times(current, 0.55F), 6.0F);
      segment(list, box.at(0, 1), box.at(1, 1), ink, 1.2F);
      break;
    case DrawIcon::Line:
      segment(list, box.at(0.05F, 0.95F), box.at(0.95F, 0.05F), ink, 1.6F);
      break;
    case DrawIcon::Arrow: {
      segment(list, box.at(0.05F, 0.95F), box.at(0.95F, 0.05F), ink, 1.6F);
      const float head[3][2] = {{0.45F, 0.05F}, {0.95F, 0.05F}, {0.95F, 0.55F}};
      outline(list, box, head, ink, 1.6F, false);
      break;
    }
    case DrawIcon::Rectangle:
      list->AddRect(box.at(0, 0.15F), box.at(1, 0.85F), ink, 1.0F, ImDrawFlags_None, 1.6F);
      break;
    case DrawIcon::Ellipse: {
      ImVec2 points[32];
      const ImVec2 c = box.at(0.5F, 0.5F);
      for (int i = 0; i < 32; ++i) {
        const float t = 2.0F * std::numbers::pi_v<float> * static_cast<float>(i) / 32.0F;
        points[i] = ImVec2(c.x + 7.0F * std::cos(t), c.y + 5.0F * std::sin(t));
      }
      list->AddPolyline(points, 32, ink, ImDrawFlags_Closed, 1.6F);
      break;
    }
    case DrawIcon::Triangle: {
      const float corners[3][2] = {{0.5F, 0.05F}, {1, 0.92F}, {0, 0.92F}};
      outline(list, box, corners, ink, 1.6F, true);
      break;
    }
    case DrawIcon::Text:
    case DrawIcon::Sticky: {
      if (!font) font = ImGui::GetFont();
      const ImVec2 size = font->CalcTextSizeA(16.0F, FLT_MAX, 0.0F, "T");
      const ImVec2 c = box.at(0.5F, 0.5F);
      list->AddText(font, 16.0F, ImVec2(c.x - size.x / 2.0F, c.y - size.y / 2.0F), ink, "T");
      break;
    }
    case DrawIcon::Area:
      list->AddRectFilled(box.at(0, 0.15F), box.at(1, 0.85F), times(current, 0.5F), 1.0F);
      list->AddRect(box.at(0, 0.15F), box.at(1, 0.85F), ink, 1.0F, ImDrawFlags_None, 1.0F);
      break;
    case DrawIcon::Eraser: {
      const float body[4][2] = {{0.34F, 0.28F}, {0.70F, 0.64F}, {0.42F, 0.9F}, {0.06F, 0.54F}};
      filled(list, box, body, ink);
      const float shape[4][2] = {{0.62F, 0.02F}, {0.98F, 0.38F}, {0.42F, 0.9F}, {0.06F, 0.54F}};
      outline(list, box, shape, ink, 1.6F, true);
      segment(list, box.at(0.45F, 1), box.at(1, 1), ink, 1.2F);
      break;
    }
    case DrawIcon::Close:
      segment(list, box.at(0.15F, 0.15F), box.at(0.85F, 0.85F), ink, 1.8F);
      segment(list, box.at(0.85F, 0.15F), box.at(0.15F, 0.85F), ink, 1.8F);
      break;
    case DrawIcon::Undo:
      undo_arrow(list, box, ink, false);
      break;
    case DrawIcon::Redo:
      undo_arrow(list, box, ink, true);
      break;
    case DrawIcon::ClearMine: {
      static constexpr float kWave[13] = {0.55F,   0.7461F, 0.7279F, 0.5153F, 0.3406F,
                                          0.3948F, 0.6185F, 0.7674F, 0.6787F, 0.4493F,
                                          0.3300F, 0.4511F, 0.6803F};
      ImVec2 points[13];
      for (int i = 0; i < 13; ++i)
        points[i] = box.at(static_cast<float>(i) / 12.0F, kWave[i]);
      list->AddPolyline(points, 13, current, ImDrawFlags_None, 1.4F);
      segment(list, box.at(0.1F, 0.05F), box.at(0.9F, 0.95F), ink, 1.6F);
      break;
    }
    case DrawIcon::ClearAll: {
      segment(list, box.at(0.05F, 0.2F), box.at(0.95F, 0.2F), ink, 1.6F);
      const float handle[4][2] = {{0.36F, 0.2F}, {0.36F, 0.05F}, {0.64F, 0.05F}, {0.64F, 0.2F}};
      outline(list, box, handle, ink, 1.2F, false);
      const float bin[4][2] = {{0.18F, 0.2F}, {0.27F, 1}, {0.73F, 1}, {0.82F, 0.2F}};
      outline(list, box, bin, ink, 1.6F, true);
      segment(list, box.at(0.42F, 0.38F), box.at(0.44F, 0.84F), ink, 1.0F);
      segment(list, box.at(0.58F, 0.38F), box.at(0.56F, 0.84F), ink, 1.0F);
      break;
    }
  }
}

}  // namespace zorvik::gui::draw
