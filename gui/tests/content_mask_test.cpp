// The bounding shape of a window cut to its content, from the pixels its frame left.
#include "zorvik/gui/shell/content_mask.hpp"

#include <gtest/gtest.h>

#include <string>

namespace zorvik::gui::shell {
namespace {

// A picture from rows of characters: '#' opaque, '+' of half cover, '.' less than half, ' '
// transparent; its rows top to bottom.
std::vector<std::uint8_t> picture(const std::vector<std::string>& rows, bool upwards) {
  std::vector<std::uint8_t> rgba;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::string& row = rows[upwards ? rows.size() - 1 - i : i];
    for (char c : row) {
      const std::uint8_t alpha = c == '#' ? 255 : c == '+' ? 128 : c == '.' ? 89 : 0;
      rgba.insert(rgba.end(), {200, 10, 10, alpha});
    }
  }
  return rgba;
}

// The mask as rows of 'x' (shown) and ' '.
std::vector<std::string> shown(const std::vector<std::uint8_t>& bits, int width, int height) {
  std::vector<std::string> rows;
  const std::size_t row_bytes = (static_cast<std::size_t>(width) + 7) / 8;
  for (int y = 0; y < height; ++y) {
    std::string row;
    for (int x = 0; x < width; ++x) {
      const std::uint8_t byte = bits[static_cast<std::size_t>(y) * row_bytes + x / 8];
      row += (byte >> (x % 8)) & 1 ? 'x' : ' ';
    }
    rows.push_back(row);
  }
  return rows;
}

TEST(ContentMask, ShowsCoveredPixelsAndEveryOtherOfTheFaintOnesInEitherRowOrder) {
  // Ten columns: the second byte of each row holds the last two.
  const std::vector<std::string> rows{
      "##  ....++",
      " #  ....  ",
      "   #......",
  };
  const std::vector<std::string> want{
      "xx  x x xx",
      " x   x x  ",
      "   xx x x ",
  };
  for (bool upwards : {false, true}) {
    const auto bits = content_mask(picture(rows, upwards), 10, 3, upwards);
    ASSERT_EQ(bits.size(), 6U) << upwards;
    EXPECT_EQ(shown(bits, 10, 3), want) << upwards;
  }
}

TEST(ContentMask, NothingShownGivesNoMask) {
  const struct {
    std::vector<std::uint8_t> rgba;
    int width, height;
  } cases[] = {
      {picture({"    ", "    "}, false), 4, 2},
      {{}, 0, 0},
      // Fewer pixels than the size says.
      {picture({"##"}, false), 4, 2},
  };
  for (const auto& c : cases)
    EXPECT_TRUE(content_mask(c.rgba, c.width, c.height, false).empty()) << c.width;
}

TEST(StraightenPartialCover, PartlyCoveringPixelsShowTheirFullColourAndTheRestStay) {
  // Premultiplied, as the toolkit blends over a transparent clear: a third of E53935, then its
  // edge at a tenth, then white at half; a pixel the colour covers whole, and one it leaves.
  std::vector<std::uint8_t> rgba{0x50, 0x14, 0x13, 89,   0x17, 0x06, 0x05, 26,   0x80, 0x80,
                                 0x80, 128,  0xE5, 0x39, 0x35, 255,  0x00, 0x00, 0x00, 0};
  ASSERT_TRUE(straighten_partial_cover(rgba));
  const std::vector<std::uint8_t> want{0xE5, 0x39, 0x36, 255,  0xE2, 0x3B, 0x31, 255,  0xFF, 0xFF,
                                       0xFF, 255,  0xE5, 0x39, 0x35, 255,  0x00, 0x00, 0x00, 0};
  EXPECT_EQ(rgba, want);
  // A colour brighter than its cover allows (not premultiplied) stops at white.
  std::vector<std::uint8_t> over{0xFF, 0x10, 0x00, 64};
  ASSERT_TRUE(straighten_partial_cover(over));
  EXPECT_EQ(over, (std::vector<std::uint8_t>{0xFF, 0x40, 0x00, 255}));
  // Nothing partly covering: nothing changes.
  std::vector<std::uint8_t> whole{1, 2, 3, 255, 0, 0, 0, 0};
  EXPECT_FALSE(straighten_partial_cover(whole));
  EXPECT_EQ(whole, (std::vector<std::uint8_t>{1, 2, 3, 255, 0, 0, 0, 0}));
}

}  // namespace
}  // namespace zorvik::gui::shell
