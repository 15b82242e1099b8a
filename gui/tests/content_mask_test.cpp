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

}  // namespace
}  // namespace zorvik::gui::shell
