// The black box of a window that stays out of the capture: only what of it shows on the screen,
// after the stacking order of the root's children and the shapes of the windows above it.
#include <gtest/gtest.h>

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "../x11/x11_connection.hpp"
#include "../x11/x11_no_capture.hpp"
#include "zk/testsupport/xvfb.hpp"

namespace zk::media::x11 {
namespace {

constexpr std::uint32_t kWidth = 640;
constexpr std::uint32_t kHeight = 480;

struct Box {
  int x, y, width, height;
};

class X11NoCaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::XvfbOptions options;
    options.screen = "640x480x24";
    auto server = testsupport::Xvfb::start(options);
    if (!server) GTEST_SKIP() << "Xvfb cannot start here: " << server.error().chained_text();
    xvfb_.emplace(std::move(*server));
    auto c = Connection::connect(xvfb_->display().c_str());
    ASSERT_TRUE(c) << c.error().chained_text();
    conn_.emplace(std::move(*c));
  }

  xcb_connection_t* c() const { return conn_->get(); }

  xcb_atom_t atom(const char* name) {
    Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        c(), xcb_intern_atom(c(), 0, static_cast<std::uint16_t>(std::strlen(name)), name),
        nullptr));
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
  }

  // A window of the root's children (or of `parent`), placed by the program itself as the
  // session bar's overlays are, mapped above the others unless `mapped` is false.
  xcb_window_t window(Box b, bool marked, bool mapped = true, xcb_window_t parent = 0) {
    const xcb_window_t w = xcb_generate_id(c());
    const std::uint32_t values[] = {conn_->screen().white_pixel, 1};
    xcb_create_window(c(), XCB_COPY_FROM_PARENT, w, parent != 0 ? parent : conn_->root(),
                      static_cast<std::int16_t>(b.x), static_cast<std::int16_t>(b.y),
                      static_cast<std::uint16_t>(b.width), static_cast<std::uint16_t>(b.height), 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    if (marked) {
      const std::uint32_t one = 1;
      xcb_change_property(c(), XCB_PROP_MODE_REPLACE, w, atom(kNoCaptureProperty),
                          XCB_ATOM_CARDINAL, 32, 1, &one);
    }
    if (mapped) xcb_map_window(c(), w);
    sync();
    return w;
  }

  void raise(xcb_window_t w) {
    const std::uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(c(), w, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    sync();
  }

  void sync() { std::free(xcb_get_input_focus_reply(c(), xcb_get_input_focus(c()), nullptr)); }

  // Which pixels of a white copy of the whole screen come out black: '#' black, '.' not, one
  // character for each 20 x 20 cell, judged by the cell's middle.
  std::vector<std::string> black_cells() {
    CapturedFrame frame{std::vector<std::uint8_t>(std::size_t{kWidth} * kHeight * 4, 255), kWidth,
                        kHeight};
    black_out_marked_windows(*conn_, Rect{0, 0, kWidth, kHeight}, frame);
    std::vector<std::string> rows;
    for (std::uint32_t y = 10; y < kHeight; y += 20) {
      std::string row;
      for (std::uint32_t x = 10; x < kWidth; x += 20)
        row += frame.pixels[(std::size_t{y} * kWidth + x) * 4] == 0 ? '#' : '.';
      rows.push_back(row);
    }
    return rows;
  }

  // The black of black_cells in the box of cells (x0, y0)-(x1, y1), counted.
  int black_in(const std::vector<std::string>& cells, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x)
        n += cells[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] == '#';
    }
    return n;
  }
  int black_total(const std::vector<std::string>& cells) {
    return black_in(cells, 0, 0, kWidth / 20, kHeight / 20);
  }

  std::optional<testsupport::Xvfb> xvfb_;
  std::optional<Connection> conn_;
};

// The bar: cells (5, 0) to (15, 3).
constexpr Box kBar{100, 0, 200, 60};

TEST_F(X11NoCaptureTest, AMarkedWindowNothingCoversIsBlackWhole) {
  window(kBar, true);
  const auto cells = black_cells();
  EXPECT_EQ(black_in(cells, 5, 0, 15, 3), 30);
  EXPECT_EQ(black_total(cells), 30);
}

TEST_F(X11NoCaptureTest, AWindowAboveTheBarKeepsTheBlackOffWhatItCovers) {
  window(kBar, true);
  // Covers the bar's right half and more below it.
  window(Box{200, 0, 300, 200}, false);
  const auto cells = black_cells();
  EXPECT_EQ(black_in(cells, 5, 0, 10, 3), 15) << "the half still seen";
  EXPECT_EQ(black_total(cells), 15);
}

TEST_F(X11NoCaptureTest, AWindowThatCoversTheWholeBarLeavesNoBlack) {
  window(kBar, true);
  window(Box{0, 0, 400, 100}, false);
  EXPECT_EQ(black_total(black_cells()), 0);
}

TEST_F(X11NoCaptureTest, WindowsBelowTheBarOrNotShownCutNothing) {
  window(Box{0, 0, 400, 100}, false);
  window(kBar, true);
  // Above the bar, but not mapped.
  window(Box{0, 0, 400, 100}, false, false);
  EXPECT_EQ(black_total(black_cells()), 30);
}

TEST_F(X11NoCaptureTest, TheBarRaisedAgainIsBlackWholeAgain) {
  const xcb_window_t bar = window(kBar, true);
  window(Box{200, 0, 300, 200}, false);
  EXPECT_EQ(black_total(black_cells()), 15);
  raise(bar);
  EXPECT_EQ(black_total(black_cells()), 30);
}

TEST_F(X11NoCaptureTest, AShapedWindowAboveCutsOnlyWhereItIsDrawn) {
  if (!conn_->has_extension(&xcb_shape_id)) GTEST_SKIP() << "no SHAPE extension";
  window(kBar, true);
  const xcb_window_t cover = window(Box{100, 0, 200, 60}, false);
  // Drawn only on its left quarter (cells 5 to 10 of the bar's 10).
  const xcb_rectangle_t left{0, 0, 50, 60};
  xcb_shape_rectangles(c(), XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, XCB_CLIP_ORDERING_UNSORTED,
                       cover, 0, 0, 1, &left);
  sync();
  const auto cells = black_cells();
  EXPECT_EQ(black_in(cells, 5, 0, 7, 3), 0);
  EXPECT_EQ(black_in(cells, 8, 0, 15, 3), 21);
}

TEST_F(X11NoCaptureTest, AShapedBarIsBlackOnlyWhereItIsDrawn) {
  if (!conn_->has_extension(&xcb_shape_id)) GTEST_SKIP() << "no SHAPE extension";
  const xcb_window_t bar = window(kBar, true);
  const xcb_rectangle_t top{0, 0, 200, 20};
  xcb_shape_rectangles(c(), XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, XCB_CLIP_ORDERING_UNSORTED,
                       bar, 0, 0, 1, &top);
  sync();
  const auto cells = black_cells();
  EXPECT_EQ(black_in(cells, 5, 0, 15, 1), 10);
  EXPECT_EQ(black_total(cells), 10);
}

TEST_F(X11NoCaptureTest, AWindowAboveThatLetsTheBarShowThroughCutsNothing) {
  window(kBar, true);
  const xcb_window_t faded = window(Box{200, 0, 300, 200}, false);
  const std::uint32_t half = 0x7FFFFFFFU;
  xcb_change_property(c(), XCB_PROP_MODE_REPLACE, faded, atom("_NET_WM_WINDOW_OPACITY"),
                      XCB_ATOM_CARDINAL, 32, 1, &half);
  sync();
  EXPECT_EQ(black_total(black_cells()), 30);
}

TEST_F(X11NoCaptureTest, UnderAWindowManagersFrameTheFramesAboveCount) {
  // The bar inside a frame at (100, 0), as a window manager reparents it; another frame above.
  const xcb_window_t frame = window(Box{100, 0, 200, 60}, false);
  window(Box{0, 0, 200, 60}, true, true, frame);
  EXPECT_EQ(black_total(black_cells()), 30);
  window(Box{200, 0, 300, 200}, false);
  EXPECT_EQ(black_total(black_cells()), 15);
}

}  // namespace
}  // namespace zk::media::x11
