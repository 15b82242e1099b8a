// The session bar's overlays on two fake monitors, frame by frame on a driven clock: which
// displays get one, where, when they show and take the pointer, and the monitor list's reads.
#include <gtest/gtest.h>

#include "zorvik/gui/draw/overlay_plan.hpp"

namespace zorvik::gui::draw {
namespace {

using namespace std::chrono_literals;
using zk::media::Rect;

const std::vector<Rect> kTwo{{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}};

Mark on(std::uint32_t display, std::uint64_t id = 1) {
  Mark m;
  m.id = id;
  m.display = display;
  m.width = 0.004F;
  m.points = {{0.5F, 0.5F}};
  return m;
}

class OverlayPlanTest : public ::testing::Test {
 protected:
  std::vector<OverlayWindow> frame(const Board& board, bool drawing,
                                   std::optional<float> scale = 1.0F) {
    auto out = plan_overlays(state_, board, drawing, now_, scale, [this] {
      ++reads_;
      if (fail_) return zk::Result<std::vector<Rect>>(zk::fail(zk::Error::from_text("no RandR")));
      return zk::Result<std::vector<Rect>>(monitors_);
    });
    now_ += 100ms;
    return out;
  }
  static std::vector<std::uint32_t> displays(const std::vector<OverlayWindow>& windows) {
    std::vector<std::uint32_t> out;
    for (const auto& w : windows)
      out.push_back(w.display);
    return out;
  }

  OverlayState state_;
  std::vector<Rect> monitors_ = kTwo;
  Instant now_{std::chrono::seconds(100)};
  int reads_ = 0;
  bool fail_ = false;
};

TEST_F(OverlayPlanTest, NothingWithoutMarksOrDrawingAndNoMonitorRead) {
  EXPECT_TRUE(frame(Board{}, false).empty());
  EXPECT_EQ(reads_, 0);
}

TEST_F(OverlayPlanTest, AMarkOnTheSecondMonitorGetsOneOverlayThatShowsFromItsFourthFrame) {
  Board board;
  ASSERT_TRUE(board.apply(Annotate{on(1)}));
  for (int i = 1; i <= 5; ++i) {
    const auto windows = frame(board, false);
    ASSERT_EQ(displays(windows), (std::vector<std::uint32_t>{1})) << i;
    const OverlayWindow& w = windows[0];
    EXPECT_EQ(w.visible, i >= 4) << i;
    EXPECT_TRUE(w.pass_through);
    EXPECT_FALSE(w.palette);
    EXPECT_EQ(w.title, "Zorvik drawing 1");
    EXPECT_EQ(w.position, (std::array<float, 2>{1920, -1}));
    EXPECT_EQ(w.size, (std::array<float, 2>{1280, 1024}));
  }
  // Erased: gone, and a mark that comes back starts invisible and wants styling again.
  state_.styled_overlays.insert(1);
  ASSERT_TRUE(board.apply(Annotate{zk::proto::Erase{{1}}}));
  EXPECT_TRUE(frame(board, false).empty());
  EXPECT_TRUE(state_.overlay_frames.empty());
  EXPECT_TRUE(state_.styled_overlays.empty());
  ASSERT_TRUE(board.apply(Annotate{on(1, 2)}));
  const auto back = frame(board, false);
  ASSERT_EQ(back.size(), 1U);
  EXPECT_FALSE(back[0].visible);
  EXPECT_TRUE(back[0].style);
}

TEST_F(OverlayPlanTest, DrawingCoversEveryMonitorWithThePaletteOnTheFirst) {
  Board board;
  ASSERT_TRUE(board.apply(Annotate{on(1)}));
  ASSERT_TRUE(board.apply(Annotate{on(1, 2)}));
  ASSERT_TRUE(board.apply(Annotate{on(7, 3)}));
  const auto windows = frame(board, true);
  ASSERT_EQ(displays(windows), (std::vector<std::uint32_t>{0, 1}));
  EXPECT_TRUE(windows[0].palette);
  EXPECT_FALSE(windows[1].palette);
  EXPECT_FALSE(windows[0].pass_through);
  EXPECT_FALSE(windows[1].pass_through);
  EXPECT_EQ(overlay_palette_position(state_, {0, 0}), (std::array<float, 2>{16, 108}));
  // Drawing off: only the display with marks stays; the one beyond the list never shows.
  state_.styled_overlays = {0, 1};
  const auto off = frame(board, false);
  EXPECT_EQ(displays(off), (std::vector<std::uint32_t>{1}));
  EXPECT_EQ(state_.styled_overlays, (std::set<std::uint32_t>{1}));
  EXPECT_FALSE(off[0].style);
}

TEST_F(OverlayPlanTest, ScaleAndTheMonitorListsReadEveryFiveSeconds) {
  Board board;
  ASSERT_TRUE(board.apply(Annotate{on(0)}));
  const auto scaled = frame(board, true, 2.0F);
  EXPECT_EQ(scaled[1].position, (std::array<float, 2>{960, -0.5F}));
  EXPECT_EQ(scaled[1].size, (std::array<float, 2>{640, 512}));
  EXPECT_EQ(frame(board, true, 0.01F)[0].size, (std::array<float, 2>{7680, 4320}));
  EXPECT_EQ(frame(board, true, std::nullopt)[0].size, (std::array<float, 2>{1920, 1080}));
  EXPECT_EQ(reads_, 1);
  // A monitor unplugged shows after the next read, within five seconds.
  monitors_ = {kTwo[0]};
  for (int i = 0; i < 50; ++i)
    (void)frame(board, true);
  EXPECT_EQ(reads_, 2);
  EXPECT_EQ(frame(board, true).size(), 1U);
  // A failed read: no overlays until the next one.
  fail_ = true;
  now_ += 6s;
  EXPECT_TRUE(frame(board, true).empty());
  fail_ = false;
  EXPECT_TRUE(frame(board, true).empty());
  now_ += 6s;
  EXPECT_EQ(frame(board, true).size(), 1U);
  EXPECT_NEAR(monitor_aspect(kTwo[1]), 1280.0F / 1024.0F, 1e-6);
  EXPECT_EQ(monitor_aspect(Rect{0, 0, 10, 0}), 10.0F);
}

}  // namespace
}  // namespace zorvik::gui::draw
