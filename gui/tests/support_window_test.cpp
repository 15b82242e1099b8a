// The support window as a person sees it: `zorvik` on a private Xvfb, captured with the
// program's own X11 capture, its icon read back and closed as a window manager closes it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "own_xvfb.hpp"
#include "zk/media/screen_capturer.hpp"
#include "zk/media/x11_capture.hpp"
#include "zk/testsupport/child_process.hpp"
#include "zk/testsupport/temp_dir.hpp"
#include "zk/testsupport/x_client.hpp"
#include "zk/testsupport/xvfb.hpp"
#include "zorvik/gui/theme.hpp"

namespace zorvik::gui::support {
namespace {

namespace fs = std::filesystem;
using Rgb = std::array<std::uint8_t, 3>;

constexpr Rgb kHeader{0x17, 0x33, 0x2A};
constexpr Rgb kBody{0xF3, 0xFB, 0xF7};
constexpr Rgb kMint{0x3E, 0xB4, 0x89};
constexpr Rgb kWhite{255, 255, 255};

struct Screen {
  zk::media::CapturedFrame frame;
  Rgb at(int x, int y) const {
    const std::uint8_t* p = &frame.pixels[(static_cast<std::size_t>(y) * frame.width + x) * 4];
    return {p[0], p[1], p[2]};
  }
};

std::string slurp(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class SupportWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!start_xvfb("1024x768x24", xvfb_, client_)) return;
  }

  // The screen as it is now, through the program's own capture.
  Screen capture() {
    if (!capturer_) {
      auto backend = zk::media::open_x11_capture_backend(xvfb_->display().c_str());
      EXPECT_TRUE(backend) << backend.error().chained_text();
      if (!backend) return {};
      auto opened = zk::media::ScreenCapturer::open_with(std::move(*backend), 0, true);
      EXPECT_TRUE(opened) << opened.error().chained_text();
      if (!opened) return {};
      capturer_.emplace(std::move(*opened));
    }
    auto frame = capturer_->next_frame(std::chrono::milliseconds(10));
    EXPECT_TRUE(frame) << frame.error().chained_text();
    if (frame && *frame) return Screen{**frame};
    if (capturer_->last_picture()) return Screen{*capturer_->last_picture()};
    return {};
  }

  std::optional<zk::testsupport::Xvfb> xvfb_;
  std::optional<zk::testsupport::XClient> client_;
  std::optional<zk::media::ScreenCapturer> capturer_;
  zk::testsupport::TempDir home_dir_;
  const fs::path& home_ = home_dir_.path();
};

TEST_F(SupportWindowTest, OpensDrawsItsHeaderShowsTheLogoAndClosesWithZero) {
  ::setenv("DISPLAY", xvfb_->display().c_str(), 1);
  ::setenv("HOME", home_.c_str(), 1);
  const fs::path log = home_ / "zorvik.log";
  zk::testsupport::ChildProcess zorvik({ZORVIK_BINARY, "--log-file", log.string(), "--debug"});
  ASSERT_TRUE(zorvik.started());

  auto window = client_->wait_for_window("zorvik-support", std::chrono::seconds(60));
  ASSERT_TRUE(window) << window.error().chained_text() << "\n" << slurp(log);
  EXPECT_EQ(window->width, 880);
  EXPECT_EQ(window->height, 580);
  const int x0 = window->x, y0 = window->y;

  // A frame has been drawn once the header shows its colour.
  Screen screen;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  do {
    screen = capture();
  } while ((screen.frame.width == 0 || screen.at(x0 + 5, y0 + 5) != kHeader) &&
           std::chrono::steady_clock::now() < deadline &&
           (std::this_thread::sleep_for(std::chrono::milliseconds(20)), true));
  ASSERT_GT(screen.frame.width, 0U);
  EXPECT_EQ(screen.at(x0 + 5, y0 + 5), kHeader);
  EXPECT_EQ(screen.at(x0 + 870, y0 + 50), kHeader);
  // Right of the choice cards, which end 624 points in.
  EXPECT_EQ(screen.at(x0 + 750, y0 + 300), kBody);
  EXPECT_EQ(screen.at(x0 + 5, y0 + 575), kBody);
  EXPECT_EQ(screen.at(x0 + 440, y0 + 70), kBody);

  // The logo: 34 x 34 at (20, 12), its transparent corners showing the header.
  for (auto [cx, cy] : {std::pair{20, 12}, std::pair{53, 12}, std::pair{20, 45}, std::pair{53, 45}})
    EXPECT_EQ(screen.at(x0 + cx, y0 + cy), kHeader) << cx << "," << cy;
  int green = 0, white = 0;
  for (int y = 12; y < 46; ++y) {
    for (int x = 20; x < 54; ++x) {
      green += screen.at(x0 + x, y0 + y) == kMint;
      white += screen.at(x0 + x, y0 + y) == kWhite;
    }
  }
  EXPECT_GT(green, 50);
  EXPECT_GT(white, 20);
  // The beta badge, in mint, on the row right of the name.
  int badge = 0;
  for (int x = 60; x < 500; ++x)
    badge += screen.at(x0 + x, y0 + 29) == kMint;
  EXPECT_GT(badge, 2);

  // The icon is the logo at 64 x 64, as ARGB cardinals.
  auto icon = client_->property32(window->id, "_NET_WM_ICON");
  ASSERT_TRUE(icon) << icon.error().chained_text();
  const auto logo = theme::logo(64);
  ASSERT_EQ(icon->size(), 2 + 64U * 64);
  EXPECT_EQ((*icon)[0], 64U);
  EXPECT_EQ((*icon)[1], 64U);
  bool same = true;
  for (std::size_t i = 0; i < 64U * 64; ++i) {
    const std::uint8_t* p = &logo[i * 4];
    const std::uint32_t argb =
        std::uint32_t{p[3]} << 24 | std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2];
    same = same && (*icon)[2 + i] == argb;
  }
  EXPECT_TRUE(same);

  ASSERT_TRUE(client_->request_close(window->id));
  EXPECT_EQ(zorvik.wait(), 0);
  const std::string text = slurp(log);
  EXPECT_NE(text.find("DEBUG zk_gui::shell: \"Zorvik Support\" drew its first frame"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(" INFO zorvik::gui::support: the Zorvik Support window was closed"),
            std::string::npos)
      << text;
}

}  // namespace
}  // namespace zorvik::gui::support
