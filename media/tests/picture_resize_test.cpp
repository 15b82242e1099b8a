// Lanczos resizing against Pillow's LANCZOS filter, and the thumbnail resampler.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "zk/media/picture_resize.hpp"
#include "zk/testsupport/child_process.hpp"

namespace zk::media {
namespace {

namespace fs = std::filesystem;

// Colour bands with an alpha ramp, fully transparent in one corner.
RgbaPicture test_picture(std::uint32_t w, std::uint32_t h) {
  RgbaPicture p{std::vector<std::uint8_t>(std::size_t{w} * h * 4), w, h};
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* q = &p.pixels[(std::size_t{y} * w + x) * 4];
      q[0] = static_cast<std::uint8_t>((x * 255) / (w - 1));
      q[1] = static_cast<std::uint8_t>(((x / 7 + y / 5) % 2) * 200 + 30);
      q[2] = static_cast<std::uint8_t>((y * 255) / (h - 1));
      q[3] = x < w / 5 && y < h / 5 ? 0 : static_cast<std::uint8_t>(96 + (x + y) % 160);
    }
  }
  return p;
}

// Pillow's answer for the same resize, or none when Pillow cannot run here.
std::optional<std::vector<std::uint8_t>> pillow_resize(const RgbaPicture& p, std::uint32_t w,
                                                       std::uint32_t h) {
  const fs::path dir = fs::temp_directory_path() / ("zk-lanczos-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path in = dir / "in.rgba", out = dir / "out.rgba";
  std::ofstream(in, std::ios::binary)
      .write(reinterpret_cast<const char*>(p.pixels.data()),
             static_cast<std::streamsize>(p.pixels.size()));
  const std::string script =
      "import sys\n"
      "from PIL import Image\n"
      "w, h, ow, oh = map(int, sys.argv[3:7])\n"
      "im = Image.frombytes('RGBA', (w, h), open(sys.argv[1], 'rb').read())\n"
      "open(sys.argv[2], 'wb').write(im.resize((ow, oh), Image.Resampling.LANCZOS).tobytes())\n";
  testsupport::ChildProcess python({"/usr/bin/python3", "-c", script, in.string(), out.string(),
                                    std::to_string(p.width), std::to_string(p.height),
                                    std::to_string(w), std::to_string(h)});
  std::optional<std::vector<std::uint8_t>> result;
  if (python.started() && python.wait() == 0) {
    std::ifstream f(out, std::ios::binary);
    result.emplace(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }
  fs::remove_all(dir);
  return result;
}

TEST(PictureResize, LanczosAgreesWithPillowWithinTwo) {
  struct Case {
    std::uint32_t w, h, ow, oh;
  };
  for (const Case c : {Case{100, 50, 64, 64}, Case{300, 200, 64, 64}, Case{20, 10, 64, 37}}) {
    const RgbaPicture source = test_picture(c.w, c.h);
    auto pillow = pillow_resize(source, c.ow, c.oh);
    if (!pillow) GTEST_SKIP() << "/usr/bin/python3 with PIL cannot run here";
    const RgbaPicture ours = resize_lanczos3(source, c.ow, c.oh);
    ASSERT_EQ(ours.width, c.ow);
    ASSERT_EQ(ours.height, c.oh);
    ASSERT_EQ(pillow->size(), ours.pixels.size());
    int worst = 0;
    for (std::size_t i = 0; i < ours.pixels.size(); ++i) {
      // Pillow leaves colour under alpha 0 as it computes it; only visible pixels are compared.
      if ((*pillow)[i | 3] == 0 && ours.pixels[i | 3] == 0) continue;
      worst = std::max(worst, std::abs(int{ours.pixels[i]} - int{(*pillow)[i]}));
    }
    EXPECT_LE(worst, 2) << c.w << "x" << c.h << " to " << c.ow << "x" << c.oh;
  }
}

TEST(PictureResize, LanczosKeepsFlatPicturesAndSizes) {
  RgbaPicture flat{std::vector<std::uint8_t>(10 * 6 * 4), 10, 6};
  for (std::size_t i = 0; i < flat.pixels.size(); i += 4) {
    flat.pixels[i] = 62, flat.pixels[i + 1] = 180, flat.pixels[i + 2] = 137,
    flat.pixels[i + 3] = 255;
  }
  for (auto [w, h] : {std::pair{64u, 64u}, std::pair{3u, 2u}, std::pair{10u, 6u}}) {
    const RgbaPicture out = resize_lanczos3(flat, w, h);
    ASSERT_EQ(out.pixels.size(), std::size_t{w} * h * 4);
    for (std::size_t i = 0; i < out.pixels.size(); i += 4) {
      ASSERT_EQ(out.pixels[i], 62);
      ASSERT_EQ(out.pixels[i + 1], 180);
      ASSERT_EQ(out.pixels[i + 3], 255);
    }
  }
  EXPECT_EQ(resize_lanczos3(flat, 0, 0).width, 1U);
  EXPECT_EQ(resize_lanczos3(RgbaPicture{}, 4, 4).pixels, std::vector<std::uint8_t>(64, 0));
}

TEST(PictureResize, ThumbnailAveragesAndRepeats) {
  // 4 x 2: two 2 x 2 blocks, left black and white, right red, to 2 x 1.
  RgbaPicture p{{0,   0,   0,   255, 255, 255, 255, 255, 255, 0, 0, 255, 255, 0, 0, 255,
                 255, 255, 255, 255, 0,   0,   0,   255, 255, 0, 0, 255, 255, 0, 0, 255},
                4,
                2};
  const RgbaPicture small = resize_thumbnail(p, 2, 1);
  EXPECT_EQ(small.pixels, (std::vector<std::uint8_t>{128, 128, 128, 255, 255, 0, 0, 255}));
  // Transparent pixels lend no colour.
  RgbaPicture half{{255, 0, 0, 255, 0, 255, 0, 0}, 2, 1};
  EXPECT_EQ(resize_thumbnail(half, 1, 1).pixels, (std::vector<std::uint8_t>{255, 0, 0, 128}));
  const RgbaPicture big = resize_thumbnail(half, 4, 2);
  EXPECT_EQ(big.width, 4U);
  EXPECT_EQ(big.pixels[0], 255);
  EXPECT_EQ(big.pixels[3 * 4 + 3], 0);
}

}  // namespace
}  // namespace zk::media
