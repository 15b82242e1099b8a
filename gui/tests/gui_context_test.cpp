// The window's GUI context without a window: fonts baked per family and size as frames ask for
// them, and repaint requests from the frame and from other threads.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "zorvik/gui/shell/gui_context.hpp"
#include "zorvik/host/util/read_file.hpp"

namespace zorvik::gui::shell {
namespace {

using namespace std::chrono_literals;

TEST(GuiContext, FontsAreBakedPerFamilyAndSizeFromTheNextFrame) {
  auto dejavu = util::read_file_bytes("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
  if (!dejavu) GTEST_SKIP() << "DejaVu Sans is not installed";
  GuiContext ctx;
  FontDefinitions fonts = FontDefinitions::defaults();
  fonts.font_data["DejaVu"] = std::make_shared<const std::vector<std::uint8_t>>(std::move(*dejavu));
  fonts.font_data["not a font"] =
      std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>(64, 'x'));
  fonts.families[FontFamily::named("Text")] = {"not a font", "DejaVu", kToolkitFont};
  ctx.set_fonts(fonts);

  ctx.begin_frame(ImVec2(300, 200), 1.0F / 60);
  const FontId wanted{21.0F, FontFamily::named("Text")};
  EXPECT_FALSE(ctx.baked_fonts().contains(wanted));
  ImFont* meanwhile = ctx.font(wanted);
  ASSERT_NE(meanwhile, nullptr);
  EXPECT_NE(meanwhile->FontSize, 21.0F);
  EXPECT_TRUE(ctx.repaint_deadline().has_value());
  ctx.end_frame();

  ctx.begin_frame(ImVec2(300, 200), 1.0F / 60);
  EXPECT_TRUE(ctx.baked_fonts().contains(wanted));
  ImFont* baked = ctx.font(wanted);
  EXPECT_EQ(baked->FontSize, 21.0F);
  // A file that is no font is passed over; the next in the family gives the glyphs.
  EXPECT_NE(baked->FindGlyphNoFallback(u'\u2014'), nullptr);
  EXPECT_FALSE(ctx.repaint_deadline().has_value());
  // The text styles' fonts are baked from the first frame on.
  for (const auto& [style, id] : ctx.style().text_styles)
    EXPECT_TRUE(ctx.baked_fonts().contains(id));
  ctx.end_frame();
}

TEST(GuiContext, TheEarliestRepaintWinsAndOtherThreadsWakeTheWindow) {
  auto now =
      std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::now());
  GuiContext ctx([now] { return *now; });
  std::atomic<int> wakes{0};
  ctx.set_wake([&] { ++wakes; });
  EXPECT_FALSE(ctx.repaint_deadline());
  ctx.request_repaint_after(100ms);
  ctx.request_repaint_after(50ms);
  ctx.request_repaint_after(200ms);
  EXPECT_EQ(ctx.repaint_deadline(), *now + 50ms);

  EXPECT_FALSE(ctx.present_asked());
  std::thread other([&] { ctx.request_repaint(); });
  other.join();
  EXPECT_EQ(ctx.repaint_deadline(), *now);
  EXPECT_EQ(wakes.load(), 4);
  EXPECT_FALSE(ctx.present_asked());
  // A picture to show is a repaint at once that the loop lets come early.
  std::thread picture([&] { ctx.request_present(); });
  picture.join();
  EXPECT_EQ(ctx.repaint_deadline(), *now);
  EXPECT_EQ(wakes.load(), 5);
  EXPECT_TRUE(ctx.present_asked());

  // A frame takes the requests made before it.
  ctx.begin_frame(ImVec2(100, 100), 1.0F / 60);
  EXPECT_FALSE(ctx.repaint_deadline());
  EXPECT_FALSE(ctx.present_asked());
  ctx.end_frame();
  *now += 1500ms;
  EXPECT_DOUBLE_EQ(ctx.input_time(), 1.5);
}

// Remembers what reached the graphics driver.
class RecordedTextures final : public TextureBackend {
 public:
  struct Update {
    TextureBox box;
    std::uint8_t first_byte;
  };
  ImTextureID upload(const zk::media::RgbaPicture&, bool) override {
    ++uploads;
    return reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(uploads));
  }
  void release(ImTextureID) override {}
  void update(ImTextureID, const std::uint8_t* rgba, std::uint32_t width,
              const TextureBox& box) override {
    updates->push_back({box, rgba[(std::size_t{box.y0} * width + box.x0) * 4]});
  }
  int uploads = 0;
  std::shared_ptr<std::vector<Update>> updates = std::make_shared<std::vector<Update>>();
};

TEST(GuiContext, ATextureTakesOnlyThePartThatChanged) {
  auto backend = std::make_unique<RecordedTextures>();
  auto updates = backend->updates;
  GuiContext ctx({}, std::move(backend));
  constexpr std::uint32_t kW = 4, kH = 10;
  // Each pixel's first byte tells its row and column.
  std::vector<std::uint8_t> rgba(kW * kH * 4);
  for (std::uint32_t y = 0; y < kH; ++y) {
    for (std::uint32_t x = 0; x < kW; ++x)
      rgba[(y * kW + x) * 4] = static_cast<std::uint8_t>(y * 10 + x);
  }
  const std::uint64_t before = ctx.pixels_generation();
  const Texture texture = ctx.update_texture("picture", rgba, kW, kH, true);
  EXPECT_TRUE(updates->empty()) << "a new texture is uploaded whole";
  auto [loaded, unplaced] = ctx.take_texture_damage();
  ASSERT_EQ(loaded.size(), 1u);
  EXPECT_EQ(loaded[0].box, (TextureBox{0, 0, kW, kH})) << "a new texture changed throughout";
  EXPECT_FALSE(unplaced);

  using Span = std::optional<zk::media::RowSpan>;
  struct Case {
    const char* what;
    Span rows, columns;
    TextureBox box;
  };
  const Case cases[] = {
      {"rows 3 to 5", zk::media::RowSpan{3, 6}, std::nullopt, {0, 3, kW, 6}},
      {"rows 3 to 5, columns 1 and 2",
       zk::media::RowSpan{3, 6},
       zk::media::RowSpan{1, 3},
       {1, 3, 3, 6}},
      {"not known: all of it", std::nullopt, std::nullopt, {0, 0, kW, kH}},
      {"beyond the picture: cut to it",
       zk::media::RowSpan{8, 40},
       zk::media::RowSpan{2, 9},
       {2, 8, kW, kH}},
  };
  for (const Case& c : cases) {
    updates->clear();
    ctx.update_texture("picture", rgba, kW, kH, true, c.rows, c.columns);
    ASSERT_EQ(updates->size(), 1u) << c.what;
    EXPECT_EQ((*updates)[0].box, c.box) << c.what;
    EXPECT_EQ((*updates)[0].first_byte, c.box.y0 * 10 + c.box.x0)
        << c.what << ": the pixels of its first row and column";
    auto [damage, unplaced_now] = ctx.take_texture_damage();
    ASSERT_EQ(damage.size(), 1u) << c.what;
    EXPECT_EQ(damage[0].id, texture.id) << c.what;
    EXPECT_EQ(damage[0].box, c.box) << c.what << ": what a window draws again";
  }
  EXPECT_GT(ctx.pixels_generation(), before);

  // Nothing changed: nothing to upload, and the frame need not be drawn again for it.
  updates->clear();
  const std::uint64_t unchanged = ctx.pixels_generation();
  ctx.update_texture("picture", rgba, kW, kH, true, zk::media::RowSpan{});
  EXPECT_TRUE(updates->empty());
  EXPECT_EQ(ctx.pixels_generation(), unchanged);
  EXPECT_TRUE(ctx.take_texture_damage().first.empty());

  // Pixels painted where no box tells (a render target), or more changes than a window keeps
  // apart before it draws: the whole window again.
  ctx.note_pixels_changed();
  EXPECT_TRUE(ctx.take_texture_damage().second);
  for (int i = 0; i < 100; ++i)
    ctx.update_texture("picture", rgba, kW, kH, true, zk::media::RowSpan{1, 2});
  auto [many, everything] = ctx.take_texture_damage();
  EXPECT_LT(many.size(), 100u);
  EXPECT_TRUE(everything);
}

}  // namespace
}  // namespace zorvik::gui::shell
