// The logo (built-in drawing or a named file stretched with Lanczos-3) and promotion pictures.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "zk/media/png_encode.hpp"
#include "zk/testsupport/child_process.hpp"
#include "zk/testsupport/log_capture.hpp"
#include "zorvik/gui/theme.hpp"

namespace zorvik::gui::theme {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using zk::testsupport::LogCapture;

std::array<std::uint8_t, 4> pixel(const Bytes& p, std::uint32_t size, std::uint32_t x,
                                  std::uint32_t y) {
  const std::uint8_t* q = &p[(std::size_t{y} * size + x) * 4];
  return {q[0], q[1], q[2], q[3]};
}

// A 24-bit BMP whose pixel (x, y) is (x, y, x ^ y).
Bytes bmp_file(std::uint32_t w, std::uint32_t h) {
  const std::uint32_t stride = (w * 3 + 3) / 4 * 4;
  Bytes b(54 + std::size_t{stride} * h, 0);
  auto put = [&](std::size_t at, std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i)
      b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  b[0] = 'B', b[1] = 'M';
  put(2, static_cast<std::uint32_t>(b.size()), 4);
  put(10, 54, 4);
  put(14, 40, 4);
  put(18, w, 4);
  put(22, h, 4);
  put(26, 1, 2);
  put(28, 24, 2);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = &b[54 + std::size_t{h - 1 - y} * stride + x * 3];
      p[0] = static_cast<std::uint8_t>(x ^ y), p[1] = static_cast<std::uint8_t>(y),
      p[2] = static_cast<std::uint8_t>(x);
    }
  }
  return b;
}

class TempFile {
 public:
  TempFile(const std::string& name, const Bytes& bytes)
      : path_(fs::temp_directory_path() / (std::to_string(::getpid()) + "-" + name)) {
    std::ofstream(path_, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
  ~TempFile() { fs::remove(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// A straight RGBA PNG with colour bands and an alpha ramp, transparent in one corner.
Bytes png_file(std::uint32_t w, std::uint32_t h) {
  Bytes rgba(std::size_t{w} * h * 4);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = &rgba[(std::size_t{y} * w + x) * 4];
      p[0] = static_cast<std::uint8_t>(x * 255 / (w - 1));
      p[1] = static_cast<std::uint8_t>((x / 9 + y / 6) % 2 * 190 + 40);
      p[2] = static_cast<std::uint8_t>(y * 255 / (h - 1));
      p[3] = x < w / 4 && y < h / 4 ? 0 : static_cast<std::uint8_t>(80 + (x * 3 + y) % 176);
    }
  }
  auto png = zk::media::encode_png(w, h, rgba);
  return png ? std::move(*png) : Bytes{};
}

TEST(Logo, BuiltInPixels) {
  const Bytes drawn = builtin_logo(64);
  ASSERT_EQ(drawn.size(), 64U * 64 * 4);
  using P = std::array<std::uint8_t, 4>;
  const P clear{0, 0, 0, 0}, green{62, 180, 137, 255}, white{255, 255, 255, 255},
      dark{23, 51, 42, 255};
  EXPECT_EQ(pixel(drawn, 64, 0, 0), clear);
  EXPECT_EQ(pixel(drawn, 64, 2, 32), green);
  EXPECT_EQ(pixel(drawn, 64, 20, 25), green);
  EXPECT_EQ(pixel(drawn, 64, 12, 20), white);
  EXPECT_EQ(pixel(drawn, 64, 23, 40), white);
  EXPECT_EQ(pixel(drawn, 64, 40, 40), dark);
  EXPECT_EQ(pixel(drawn, 64, 63, 32), clear);
  // The rounded corner of the tile: radius 16 around (18, 18).
  EXPECT_EQ(pixel(drawn, 64, 3, 3), clear);
  EXPECT_EQ(pixel(drawn, 64, 7, 7), green);
  // Without a logo file the program's logo is the drawing.
  EXPECT_EQ(logo(64, Tweaks{}), drawn);
  const Bytes half = builtin_logo(32);
  EXPECT_EQ(pixel(half, 32, 20, 20), dark);
}

TEST(Logo, AFileIsStretchedWithLanczosAsPillowDoes) {
  const TempFile file("logo.png", png_file(100, 50));
  Tweaks doc;
  doc.logo = file.path().string();
  LogCapture log;
  const Bytes ours = logo(64, doc);
  ASSERT_EQ(ours.size(), 64U * 64 * 4);
  EXPECT_TRUE(log.lines().empty());

  const fs::path out = file.path().string() + ".rgba";
  zk::testsupport::ChildProcess python(
      {"/usr/bin/python3", "-c",
       "import sys\nfrom PIL import Image\n"
       "im = Image.open(sys.argv[1]).convert('RGBA')\n"
       "open(sys.argv[2], 'wb').write(im.resize((64, 64), Image.Resampling.LANCZOS).tobytes())\n",
       file.path().string(), out.string()});
  if (!python.started() || python.wait() != 0) GTEST_SKIP() << "Pillow cannot run here";
  std::ifstream in(out, std::ios::binary);
  const Bytes pillow((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  fs::remove(out);
  ASSERT_EQ(pillow.size(), ours.size());
  int worst = 0;
  for (std::size_t i = 0; i < ours.size(); ++i) {
    // Colour under alpha 0 carries nothing; only visible pixels are compared.
    if (ours[i | 3] == 0 && pillow[i | 3] == 0) continue;
    worst = std::max(worst, std::abs(int{ours[i]} - int{pillow[i]}));
  }
  EXPECT_LE(worst, 2);
}

TEST(Logo, TextAsALogoIsReportedOnceAndTheDrawingServes) {
  const TempFile file("logo.txt", Bytes{'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c'});
  Tweaks doc;
  doc.logo = file.path().string();
  LogCapture log;
  EXPECT_EQ(logo(64, doc), builtin_logo(64));
  EXPECT_EQ(log.matching("WARN zorvik::gui::theme: the logo is not an image this app can read: "
                         "the picture is in none of the formats PNG, JPEG and BMP")
                .size(),
            1U);
  EXPECT_EQ(log.lines().size(), 1U);

  // A missing relative file is silent, a missing absolute one is reported by the reader.
  log.clear();
  doc.logo = "no-such-logo.png";
  EXPECT_EQ(logo(64, doc), builtin_logo(64));
  EXPECT_TRUE(log.lines().empty());
}

TEST(Logo, PromotionPicturesFill640OnTheLongerSide) {
  struct Case {
    std::uint32_t w, h, ow, oh;
  };
  for (const Case c : {Case{1280, 720, 640, 360}, Case{320, 200, 640, 400},
                       Case{2000, 100, 640, 32}, Case{3, 2000, 1, 640}}) {
    auto promo = load_promo_image(bmp_file(c.w, c.h));
    ASSERT_TRUE(promo) << c.w << "x" << c.h;
    EXPECT_EQ(promo->width, c.ow) << c.w << "x" << c.h;
    EXPECT_EQ(promo->height, c.oh) << c.w << "x" << c.h;
    EXPECT_EQ(promo->pixels.size(), std::size_t{c.ow} * c.oh * 4);
  }
  auto png = load_promo_image(png_file(100, 50));
  ASSERT_TRUE(png);
  EXPECT_EQ(png->width, 640U);
  EXPECT_EQ(png->height, 320U);
  const Bytes gif = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, ';'};
  EXPECT_FALSE(load_promo_image(gif));
  EXPECT_FALSE(load_promo_image(Bytes{}));
}

}  // namespace
}  // namespace zorvik::gui::theme
