// What of a window must be drawn again between two frames: the frames are real toolkit frames
// of a headless context, a picture shown scaled with buttons over it.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

#include "zorvik/gui/shell/frame_damage.hpp"
#include "zorvik/gui/shell/gui_context.hpp"

namespace zorvik::gui::shell {
namespace {

constexpr int kWidth = 800, kHeight = 600;
const ImTextureID kPicture = reinterpret_cast<ImTextureID>(std::intptr_t{41});

// One frame: a 400x300 picture shown twice its size at (0, 0), a box at `box_x`, and whatever
// `more` adds.
struct Scene {
  float box_x = 600;
  ImU32 box_colour = IM_COL32(200, 40, 40, 255);
  std::function<void(ImDrawList&)> more;
};

std::optional<PixelArea> frame(GuiContext& ctx, FrameDamage& damage, const Scene& scene,
                               const std::vector<TextureDamage>& textures = {},
                               bool everything = false) {
  ctx.begin_frame(ImVec2(kWidth, kHeight), 1.0F / 60);
  ImDrawList& list = *ImGui::GetBackgroundDrawList();
  list.AddImage(kPicture, ImVec2(0, 0), ImVec2(800, 600));
  list.AddRectFilled(ImVec2(scene.box_x, 20), ImVec2(scene.box_x + 40, 60), scene.box_colour);
  if (scene.more) scene.more(list);
  ImDrawData* data = ctx.end_frame();
  return damage.next(*data, textures, kWidth, kHeight, everything);
}

TEST(FrameDamage, OnlyWhatChangedIsDrawnAgain) {
  GuiContext ctx;
  FrameDamage damage;
  const PixelArea whole{0, 0, kWidth, kHeight};
  EXPECT_EQ(frame(ctx, damage, {}), whole) << "the first frame is drawn whole";
  EXPECT_EQ(frame(ctx, damage, {}), std::nullopt) << "the same frame again draws nothing";

  // Texels 100 to 150 across and 10 to 20 down, shown twice their size: 200 to 300 and 20 to
  // 40 on screen, with a margin for the filtering.
  const std::optional<PixelArea> picture =
      frame(ctx, damage, {}, {{kPicture, 400, 300, {100, 10, 150, 20}}});
  ASSERT_TRUE(picture);
  EXPECT_LE(picture->x0, 200);
  EXPECT_GE(picture->x0, 195);
  EXPECT_GE(picture->x1, 300);
  EXPECT_LE(picture->x1, 305);
  EXPECT_LE(picture->y0, 20);
  EXPECT_GE(picture->y0, 15);
  EXPECT_GE(picture->y1, 40);
  EXPECT_LE(picture->y1, 45);

  // Another texture's change, where this frame shows nothing of it, draws nothing.
  const ImTextureID other = reinterpret_cast<ImTextureID>(std::intptr_t{42});
  EXPECT_EQ(frame(ctx, damage, {}, {{other, 10, 10, {0, 0, 10, 10}}}), std::nullopt);

  // The box moved: where it was and where it is now.
  Scene moved;
  moved.box_x = 500;
  const std::optional<PixelArea> box = frame(ctx, damage, moved);
  ASSERT_TRUE(box);
  EXPECT_LE(box->x0, 500);
  EXPECT_GE(box->x0, 495);
  EXPECT_GE(box->x1, 640);
  EXPECT_LE(box->x1, 645);
  EXPECT_LE(box->y0, 20);
  EXPECT_GE(box->y1, 60);
  EXPECT_LE(box->y1, 65);

  // A new colour is a change in place.
  moved.box_colour = IM_COL32(40, 200, 40, 255);
  const std::optional<PixelArea> colour = frame(ctx, damage, moved);
  ASSERT_TRUE(colour);
  EXPECT_LE(colour->x0, 500);
  EXPECT_GE(colour->x0, 495);
  EXPECT_LE(colour->x1, 545);

  // Something new drawn over the picture, then gone again.
  Scene notice = moved;
  notice.more = [](ImDrawList& list) {
    list.AddRectFilled(ImVec2(100, 400), ImVec2(300, 440), IM_COL32(0, 0, 0, 160));
  };
  const std::optional<PixelArea> shown = frame(ctx, damage, notice);
  ASSERT_TRUE(shown);
  EXPECT_LE(shown->x0, 100);
  EXPECT_GE(shown->x1, 300);
  EXPECT_LE(shown->y0, 400);
  EXPECT_GE(shown->y1, 440);
  EXPECT_LE(shown->y1, 445);
  const std::optional<PixelArea> gone = frame(ctx, damage, moved);
  ASSERT_TRUE(gone);
  EXPECT_EQ(gone->joined(*shown), *shown) << "only where it was";
}

TEST(FrameDamage, ChangesThatCannotBePlacedDrawEverything) {
  GuiContext ctx;
  FrameDamage damage;
  const PixelArea whole{0, 0, kWidth, kHeight};
  (void)frame(ctx, damage, {});
  EXPECT_EQ(frame(ctx, damage, {}, {}, true), whole) << "asked for";

  // A callback that sets up how what follows is drawn, new in this frame.
  Scene blended;
  blended.more = [](ImDrawList& list) {
    list.AddCallback([](const ImDrawList*, const ImDrawCmd*) {}, nullptr);
    list.AddRectFilled(ImVec2(10, 10), ImVec2(20, 20), IM_COL32_WHITE);
    list.AddCallback(ImDrawCallback_ResetRenderState, nullptr);
  };
  EXPECT_EQ(frame(ctx, damage, blended), whole);
  EXPECT_EQ(frame(ctx, damage, blended), std::nullopt);

  // The next frame after forgetting, and a frame of another size.
  damage.forget();
  EXPECT_EQ(frame(ctx, damage, blended), whole);
  ctx.begin_frame(ImVec2(kWidth, kHeight), 1.0F / 60);
  ImGui::GetBackgroundDrawList()->AddImage(kPicture, ImVec2(0, 0), ImVec2(800, 600));
  ImDrawData* data = ctx.end_frame();
  EXPECT_EQ(damage.next(*data, {}, kWidth, kHeight - 1, false),
            (PixelArea{0, 0, kWidth, kHeight - 1}));
}

TEST(FrameDamage, AFrameCutToAPartDrawsNothingElse) {
  GuiContext ctx;
  ctx.begin_frame(ImVec2(kWidth, kHeight), 1.0F / 60);
  ImDrawList& list = *ImGui::GetBackgroundDrawList();
  list.AddImage(kPicture, ImVec2(0, 0), ImVec2(800, 600));
  list.PushClipRect(ImVec2(700, 500), ImVec2(800, 600));
  list.AddRectFilled(ImVec2(700, 500), ImVec2(800, 600), IM_COL32_WHITE);
  list.PopClipRect();
  ImDrawData* data = ctx.end_frame();
  cut_frame_to(*data, PixelArea{100, 50, 300, 250});
  for (int n = 0; n < data->CmdListsCount; ++n) {
    for (const ImDrawCmd& cmd : data->CmdLists[n]->CmdBuffer) {
      if (cmd.ElemCount == 0) continue;
      const ImVec4& c = cmd.ClipRect;
      const bool empty = c.z <= c.x || c.w <= c.y;
      if (cmd.TextureId == kPicture) {
        EXPECT_EQ(c.x, 100);
        EXPECT_EQ(c.y, 50);
        EXPECT_EQ(c.z, 300);
        EXPECT_EQ(c.w, 250);
      } else {
        EXPECT_TRUE(empty) << "the white corner lies outside the part";
      }
    }
  }
}

TEST(FrameDamage, WhatAnOpaquePictureCoversIsCutOut) {
  const PixelArea area{0, 0, 100, 100};
  struct Case {
    const char* what;
    std::vector<PixelArea> holes;
    int left;  // pixels not covered
  };
  const Case cases[] = {
      {"no hole", {}, 100 * 100},
      {"a hole inside", {{20, 30, 60, 70}}, 100 * 100 - 40 * 40},
      {"a hole over the edge", {{80, -10, 140, 50}}, 100 * 100 - 20 * 50},
      {"a hole beside it", {{200, 0, 300, 100}}, 100 * 100},
      {"covered whole", {{-1, -1, 101, 101}}, 0},
      {"two holes that overlap", {{0, 0, 50, 50}, {25, 25, 75, 75}}, 100 * 100 - 2500 - 1875},
  };
  for (const Case& c : cases) {
    const std::vector<PixelArea> parts = cut_out(area, c.holes);
    int pixels = 0;
    for (std::size_t i = 0; i < parts.size(); ++i) {
      pixels += parts[i].width() * parts[i].height();
      EXPECT_EQ(parts[i].cut_to(area), parts[i]) << c.what << ": inside the area";
      for (const PixelArea& hole : c.holes)
        EXPECT_TRUE(parts[i].cut_to(hole).empty()) << c.what << ": outside every hole";
      for (std::size_t j = 0; j < i; ++j)
        EXPECT_TRUE(parts[i].cut_to(parts[j]).empty()) << c.what << ": the parts do not overlap";
    }
    EXPECT_EQ(pixels, c.left) << c.what;
  }
}

}  // namespace
}  // namespace zorvik::gui::shell
