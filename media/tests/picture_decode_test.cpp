// Decoding pictures by their content: BMP and JPEG made in the test, sizes refused from the header.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include <jpeglib.h>
#include <zlib.h>

#include "zk/media/picture_decode.hpp"
#include "zk/media/png_encode.hpp"
#include "zk/testsupport/child_process.hpp"
#include "zk/testsupport/jpeg_maker.hpp"

namespace zk::media {
namespace {

using Bytes = std::vector<std::uint8_t>;

void put16(Bytes& b, std::size_t at, std::uint32_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(Bytes& b, std::size_t at, std::uint32_t v) {
  put16(b, at, v);
  put16(b, at + 2, v >> 16);
}

// A BMP with a header of `header_size` bytes, then `extra` (masks or palette), then `rows` as
// given (each row already padded).
Bytes bmp(std::int32_t width, std::int32_t height, std::uint16_t bits, std::uint32_t compression,
          const Bytes& extra, const Bytes& rows, std::uint32_t header_size = 40,
          std::uint32_t colours = 0) {
  Bytes b(14 + header_size, 0);
  b[0] = 'B';
  b[1] = 'M';
  put32(b, 10, static_cast<std::uint32_t>(14 + header_size + extra.size()));
  put32(b, 14, header_size);
  put32(b, 18, static_cast<std::uint32_t>(width));
  put32(b, 22, static_cast<std::uint32_t>(height));
  put16(b, 26, 1);
  put16(b, 28, bits);
  put32(b, 30, compression);
  put32(b, 46, colours);
  b.insert(b.end(), extra.begin(), extra.end());
  b.insert(b.end(), rows.begin(), rows.end());
  put32(b, 2, static_cast<std::uint32_t>(b.size()));
  return b;
}

// Red, green, blue and alpha masks in a header of 56 bytes or more.
Bytes with_masks(Bytes b) {
  put32(b, 54, 0x00FF0000);
  put32(b, 58, 0x0000FF00);
  put32(b, 62, 0x000000FF);
  put32(b, 66, 0xFF000000);
  return b;
}

std::vector<std::uint32_t> rgba_words(const RgbaPicture& p) {
  std::vector<std::uint32_t> out;
  for (std::size_t i = 0; i + 3 < p.pixels.size(); i += 4) {
    out.push_back(std::uint32_t{p.pixels[i]} << 24 | std::uint32_t{p.pixels[i + 1]} << 16 |
                  std::uint32_t{p.pixels[i + 2]} << 8 | p.pixels[i + 3]);
  }
  return out;
}

std::string error_of(const zk::Result<RgbaPicture>& r) {
  return r ? std::string("(decoded)") : r.error().short_text();
}

TEST(PictureDecode, BmpVariants) {
  struct Case {
    const char* name;
    Bytes file;
    std::uint32_t width, height;
    std::vector<std::uint32_t> pixels;
  };
  const std::vector<Case> cases = {
      // Bottom-up rows padded to four bytes: the last row in the file is the top one.
      {"24-bit",
       bmp(3, 2, 24, 0, {},
           {0, 0, 255, 0, 255, 0, 255, 0, 0, 0, 0, 0, 255, 255, 255, 0, 0, 0, 10, 20, 30, 0, 0, 0}),
       3,
       2,
       {0xFFFFFFFF, 0x000000FF, 0x1E140AFF, 0xFF0000FF, 0x00FF00FF, 0x0000FFFF}},
      {"32-bit without alpha", bmp(1, -1, 32, 0, {}, {1, 2, 3, 0}), 1, 1, {0x030201FF}},
      {"32-bit bit fields with alpha",
       with_masks(bmp(2, -1, 32, 3, {}, {0x11, 0x22, 0x33, 0x80, 0, 0, 0, 0}, 56)),
       2,
       1,
       {0x33221180, 0x00000000}},
      {"16-bit 5-5-5",
       bmp(2, 1, 16, 0, {}, {0x00, 0x7C, 0x1F, 0x00}),
       2,
       1,
       {0xFF0000FF, 0x0000FFFF}},
      {"8-bit palette, top-down",
       bmp(2, -1, 8, 0, {9, 8, 7, 0, 1, 2, 3, 0}, {1, 0, 0, 0}, 40, 2),
       2,
       1,
       {0x030201FF, 0x070809FF}},
      {"1-bit",
       bmp(3, 1, 1, 0, {0, 0, 0, 0, 255, 255, 255, 0}, {0xA0, 0, 0, 0}),
       3,
       1,
       {0xFFFFFFFF, 0x000000FF, 0xFFFFFFFF}},
  };
  for (const auto& c : cases) {
    auto decoded = decode_picture(c.file);
    ASSERT_TRUE(decoded) << c.name << ": " << decoded.error().short_text();
    EXPECT_EQ(decoded->width, c.width) << c.name;
    EXPECT_EQ(decoded->height, c.height) << c.name;
    EXPECT_EQ(rgba_words(*decoded), c.pixels) << c.name;
  }
}

TEST(PictureDecode, BmpFaults) {
  const Bytes good = bmp(2, 2, 24, 0, {}, Bytes(16, 0));
  Bytes short_pixels(good.begin(), good.end() - 1);
  Bytes huge = bmp(60000, 60000, 24, 0, {}, Bytes(16, 0));
  const struct {
    Bytes file;
    std::string error;
  } cases[] = {
      {short_pixels, "the BMP picture cannot be read: cut short"},
      {huge, "the picture is too large"},
      {bmp(0, 5, 24, 0, {}, {}), "the BMP picture cannot be read: it has no pixels"},
      {bmp(2, 2, 8, 1, {}, Bytes(16, 0)),
       "the BMP picture cannot be read: its compression is not supported"},
      {bmp(2, 2, 7, 0, {}, Bytes(16, 0)),
       "the BMP picture cannot be read: unsupported bits per pixel"},
      {Bytes{'B', 'M', 1, 2}, "the BMP picture cannot be read: no header"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(error_of(decode_picture(c.file)), c.error);
  EXPECT_EQ(error_of(decode_bmp(good, 3)), "the picture is too large");
  EXPECT_EQ(error_of(decode_bmp(good, 4)), "(decoded)");
}

using testsupport::make_jpeg;

bool near(std::uint8_t a, std::uint8_t b) {
  return (a > b ? a - b : b - a) <= 3;
}

TEST(PictureDecode, JpegColourGreyAndFaults) {
  auto colour = decode_picture(make_jpeg(17, 9, 3, 200, 40, 90));
  ASSERT_TRUE(colour) << colour.error().short_text();
  EXPECT_EQ(colour->width, 17U);
  EXPECT_EQ(colour->height, 9U);
  ASSERT_EQ(colour->pixels.size(), 17U * 9 * 4);
  for (std::size_t i = 0; i < colour->pixels.size(); i += 4) {
    EXPECT_TRUE(near(colour->pixels[i], 200) && near(colour->pixels[i + 1], 40) &&
                near(colour->pixels[i + 2], 90) && colour->pixels[i + 3] == 255)
        << i;
  }
  auto grey = decode_picture(make_jpeg(8, 8, 1, 120, 0, 0));
  ASSERT_TRUE(grey) << grey.error().short_text();
  EXPECT_TRUE(near(grey->pixels[0], 120) && near(grey->pixels[1], 120) && grey->pixels[3] == 255);

  // The frame header claims 60000 x 60000: refused before decoding.
  Bytes huge = make_jpeg(8, 8, 3, 1, 2, 3);
  for (std::size_t i = 2; i + 9 < huge.size(); ++i) {
    if (huge[i] == 0xFF && huge[i + 1] == 0xC0) {
      huge[i + 5] = 0xEA, huge[i + 6] = 0x60, huge[i + 7] = 0xEA, huge[i + 8] = 0x60;
      break;
    }
  }
  EXPECT_EQ(error_of(decode_picture(huge)), "the picture is too large");
  EXPECT_EQ(error_of(decode_jpeg(make_jpeg(8, 8, 3, 1, 2, 3), 63)), "the picture is too large");

  const Bytes garbage = {0xFF, 0xD8, 0xFF, 0x00, 0x01, 0x02};
  EXPECT_EQ(error_of(decode_picture(garbage)).rfind("the JPEG picture cannot be read: ", 0), 0U)
      << error_of(decode_picture(garbage));
}

// The frame header of `jpeg` (marker C0 or C2) made to claim width x height.
Bytes claiming(Bytes jpeg, std::uint16_t width, std::uint16_t height) {
  for (std::size_t i = 2; i + 9 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2)) {
      jpeg[i + 5] = static_cast<std::uint8_t>(height >> 8);
      jpeg[i + 6] = static_cast<std::uint8_t>(height);
      jpeg[i + 7] = static_cast<std::uint8_t>(width >> 8);
      jpeg[i + 8] = static_cast<std::uint8_t>(width);
      break;
    }
  }
  return jpeg;
}

long peak_resident_kib() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// A progressive picture is held whole as coefficients before its first row: a few hundred bytes
// claiming 11000 x 11000 (within the pixel limit) must not take gigabytes to find out that the
// coefficients and the rows together would pass the memory limit.
TEST(PictureDecode, ProgressiveJpegsKeepTheMemoryLimit) {
  struct Case {
    const char* what;
    Bytes file;
    std::uint64_t max_pixels;
    std::string outcome;
  };
  const Case cases[] = {
      {"a small progressive picture", make_jpeg(40, 24, 3, 200, 40, 90, true), kMaxPicturePixels,
       "(decoded)"},
      {"a grey one at its pixel limit", make_jpeg(64, 64, 1, 9, 0, 0, true), 64 * 64, "(decoded)"},
      {"11000 x 11000 claimed", claiming(make_jpeg(16, 16, 3, 1, 2, 3, true), 11000, 11000),
       kMaxPicturePixels, "the picture is too large"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const long before = peak_resident_kib();
    EXPECT_EQ(error_of(decode_jpeg(c.file, c.max_pixels)), c.outcome);
    EXPECT_LT(peak_resident_kib() - before, 64 * 1024) << "KiB more at the peak";
  }
}

// A PNG chunk: length, type, data and the CRC over type and data.
void put_chunk(Bytes& png, const char* type, const Bytes& data) {
  const auto n = static_cast<std::uint32_t>(data.size());
  png.insert(png.end(), {static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16),
                         static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)});
  const std::size_t start = png.size();
  png.insert(png.end(), type, type + 4);
  png.insert(png.end(), data.begin(), data.end());
  const auto crc =
      static_cast<std::uint32_t>(crc32(0, &png[start], static_cast<uInt>(png.size() - start)));
  png.insert(png.end(), {static_cast<std::uint8_t>(crc >> 24), static_cast<std::uint8_t>(crc >> 16),
                         static_cast<std::uint8_t>(crc >> 8), static_cast<std::uint8_t>(crc)});
}

TEST(PictureDecode, PngThroughTheSharedReader) {
  const Bytes rgba = {10, 20, 30, 40, 50, 60, 70, 255};
  auto png = encode_png(2, 1, rgba);
  ASSERT_TRUE(png);
  auto decoded = decode_picture(*png);
  ASSERT_TRUE(decoded) << decoded.error().short_text();
  EXPECT_EQ(decoded->width, 2U);
  EXPECT_EQ(decoded->pixels, rgba);
  EXPECT_EQ(error_of(decode_picture(*png, 1)), "the picture is too large");

  // 200 bytes whose header claims 60000 x 60000 RGBA: refused before anything is decoded.
  Bytes huge = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  put_chunk(huge, "IHDR", {0, 0, 0xEA, 0x60, 0, 0, 0xEA, 0x60, 8, 6, 0, 0, 0});
  put_chunk(huge, "IDAT", Bytes(200 - huge.size() - 12 - 12, 0));
  put_chunk(huge, "IEND", {});
  ASSERT_EQ(huge.size(), 200U);
  EXPECT_EQ(error_of(decode_picture(huge)), "the picture is too large");
}

TEST(PictureDecode, FormatIsTakenFromTheContent) {
  const Bytes gif = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0};
  const Bytes text = {'h', 'e', 'l', 'l', 'o'};
  EXPECT_EQ(sniff_picture_format(gif), std::nullopt);
  EXPECT_EQ(sniff_picture_format({}), std::nullopt);
  EXPECT_EQ(sniff_picture_format(Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}),
            PictureFormat::png);
  EXPECT_EQ(sniff_picture_format(make_jpeg(8, 8, 1, 0, 0, 0)), PictureFormat::jpeg);
  EXPECT_EQ(sniff_picture_format(Bytes{'B', 'M'}), PictureFormat::bmp);
  for (const Bytes& b : {gif, text, Bytes{}})
    EXPECT_EQ(error_of(decode_picture(b)),
              "the picture is in none of the formats PNG, JPEG and BMP");
}

// Files another program wrote (the fuzz corpus, made with Pillow) read as Pillow reads them.
TEST(PictureDecode, FilesFromPillowReadAsPillowReadsThem) {
  namespace fs = std::filesystem;
  const fs::path corpus = ZK_SOURCE_DIR "/fuzz/corpus/picture_decode";
  const fs::path out = fs::temp_directory_path() / ("zk-pillow-" + std::to_string(::getpid()));
  for (const char* name : {"rgba.png", "rgb24.bmp", "palette8.bmp", "mono.bmp", "rgba32.bmp",
                           "rgb.jpg", "progressive.jpg", "grey.jpg", "cmyk.jpg"}) {
    std::ifstream in(corpus / name, std::ios::binary);
    const Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    testsupport::ChildProcess python(
        {"/usr/bin/python3", "-c",
         "import sys\nfrom PIL import Image\n"
         "open(sys.argv[2], 'wb').write(Image.open(sys.argv[1]).convert('RGBA').tobytes())\n",
         (corpus / name).string(), out.string()});
    if (!python.started() || python.wait() != 0) GTEST_SKIP() << "Pillow cannot run here";
    std::ifstream pillow_in(out, std::ios::binary);
    const Bytes pillow((std::istreambuf_iterator<char>(pillow_in)),
                       std::istreambuf_iterator<char>());
    auto ours = decode_picture(file);
    ASSERT_TRUE(ours) << name << ": " << ours.error().short_text();
    ASSERT_EQ(ours->pixels.size(), pillow.size()) << name;
    int worst = 0;
    for (std::size_t i = 0; i < pillow.size(); ++i)
      worst = std::max(worst, std::abs(int{ours->pixels[i]} - int{pillow[i]}));
    EXPECT_LE(worst, std::string_view(name).ends_with(".jpg") ? 2 : 0) << name;
  }
  fs::remove(out);
}

}  // namespace
}  // namespace zk::media
