#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "zk/media/png_encode.hpp"

namespace zk::media {
namespace {

// The chunk types in file order, read straight from the bytes.
std::vector<std::string> chunk_types(const std::vector<std::uint8_t>& png) {
  std::vector<std::string> types;
  std::size_t at = 8;
  while (at + 8 <= png.size()) {
    const std::uint32_t length =
        (std::uint32_t{png[at]} << 24) | (png[at + 1] << 16) | (png[at + 2] << 8) | png[at + 3];
    types.emplace_back(reinterpret_cast<const char*>(png.data() + at + 4), 4);
    at += 12 + length;
  }
  EXPECT_EQ(at, png.size());
  return types;
}

struct Decoded {
  std::uint32_t width = 0, height = 0;
  int depth = 0, colour = 0;
  std::vector<std::uint8_t> pixels;
};

Decoded decode_with_libpng(const std::vector<std::uint8_t>& png) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  Decoded out;
  EXPECT_TRUE(png_image_begin_read_from_memory(&image, png.data(), png.size()));
  out.width = image.width;
  out.height = image.height;
  out.colour = image.format;
  image.format = PNG_FORMAT_RGBA;
  out.pixels.resize(PNG_IMAGE_SIZE(image));
  EXPECT_TRUE(png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr));
  png_image_free(&image);
  // Bit depth and colour type straight from IHDR.
  out.depth = png[24];
  out.colour = png[25];
  return out;
}

TEST(EncodePng, OnePixelRoundTripsWithOnlyTheThreeChunks) {
  const std::vector<std::uint8_t> pixel = {10, 20, 30, 40};
  auto png = encode_png(1, 1, pixel);
  ASSERT_TRUE(png) << png.error().chained_text();
  EXPECT_EQ(chunk_types(*png), (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
  const Decoded decoded = decode_with_libpng(*png);
  EXPECT_EQ(decoded.width, 1u);
  EXPECT_EQ(decoded.height, 1u);
  EXPECT_EQ(decoded.depth, 8);
  EXPECT_EQ(decoded.colour, 6);
  EXPECT_EQ(decoded.pixels, pixel);
}

TEST(EncodePng, KeepsTransparentColoursAndIgnoresExtraBytes) {
  // 3 x 2, with a fully transparent pixel whose colour must survive, plus trailing bytes.
  std::vector<std::uint8_t> pixels = {
      255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0, 1, 2, 3, 0, 250, 251, 252, 253, 7, 8, 9, 10,
  };
  const std::vector<std::uint8_t> picture = pixels;
  pixels.insert(pixels.end(), {99, 99, 99});
  auto png = encode_png(3, 2, pixels);
  ASSERT_TRUE(png) << png.error().chained_text();
  EXPECT_EQ(chunk_types(*png), (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
  const Decoded decoded = decode_with_libpng(*png);
  EXPECT_EQ(decoded.width, 3u);
  EXPECT_EQ(decoded.height, 2u);
  EXPECT_EQ(decoded.pixels, picture);
}

TEST(EncodePng, RefusesEmptyPictures) {
  const std::vector<std::uint8_t> four(4, 1);
  const std::vector<std::uint8_t> short_by_one(2 * 2 * 4 - 1, 1);
  struct Case {
    std::uint32_t w, h;
    const std::vector<std::uint8_t>* pixels;
  };
  const Case cases[] = {{0, 1, &four},
                        {1, 0, &four},
                        {2, 2, &short_by_one},
                        // the 32-bit product would wrap to 0 and pass a 32-bit check
                        {65536, 16384, &four}};
  for (const auto& c : cases) {
    auto png = encode_png(c.w, c.h, *c.pixels);
    ASSERT_FALSE(png) << c.w << "x" << c.h;
    EXPECT_EQ(png.error().chained_text(), "an empty picture");
  }
}

TEST(EncodePng, LibpngFailuresBecomeAPngComponentError) {
  // libpng refuses widths above its limit of 1,000,000 columns.
  const std::vector<std::uint8_t> pixels(std::size_t{1'000'001} * 4, 0);
  auto png = encode_png(1'000'001, 1, pixels);
  ASSERT_FALSE(png);
  ASSERT_NE(png.error().find_component<PngError>(), nullptr);
  EXPECT_FALSE(png.error().chained_text().empty());
}

}  // namespace
}  // namespace zk::media
