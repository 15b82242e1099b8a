#include <algorithm>
#include <cmath>

#include "zk/base/log.hpp"
#include "zk/media/picture_decode.hpp"
#include "zk/media/picture_resize.hpp"
#include "zorvik/gui/assets.hpp"
#include "zorvik/gui/theme.hpp"
#include "zorvik/gui/tweaks_lookup.hpp"

namespace zorvik::gui::theme {

namespace {

constexpr std::string_view kTarget = "zorvik::gui::theme";

struct RoundedRect {
  float x0, y0, x1, y1, radius;

  // Edges included; the corners are the circles around the inner rectangle.
  bool contains(float x, float y) const {
    if (x < x0 || x > x1 || y < y0 || y > y1) return false;
    const float dx = std::max({x0 + radius - x, 0.0F, x - (x1 - radius)});
    const float dy = std::max({y0 + radius - y, 0.0F, y - (y1 - radius)});
    return dx * dx + dy * dy <= radius * radius;
  }
};

constexpr RoundedRect kTile{2, 2, 62, 62, 16};
constexpr RoundedRect kBackOuter{10, 14, 44, 39, 5};
constexpr RoundedRect kBackInner{14, 18, 40, 35, 3};
constexpr RoundedRect kFront{22, 25, 56, 50, 5};
constexpr RoundedRect kFrontScreen{26, 29, 52, 46, 3};

}  // namespace

std::vector<std::uint8_t> builtin_logo(std::uint32_t size) {
  std::vector<std::uint8_t> pixels(std::size_t{size} * size * 4, 0);
  if (size == 0) return pixels;
  const float unit = static_cast<float>(size) / 64.0F;
  for (std::uint32_t row = 0; row < size; ++row) {
    for (std::uint32_t column = 0; column < size; ++column) {
      const float x = (static_cast<float>(column) + 0.5F) / unit;
      const float y = (static_cast<float>(row) + 0.5F) / unit;
      const std::uint8_t* paint = nullptr;
      static constexpr std::uint8_t kGreen[] = {62, 180, 137};
      static constexpr std::uint8_t kWhite[] = {255, 255, 255};
      static constexpr std::uint8_t kDark[] = {23, 51, 42};
      if (kTile.contains(x, y)) paint = kGreen;
      if (kBackOuter.contains(x, y) && !kBackInner.contains(x, y)) paint = kWhite;
      if (kFront.contains(x, y)) paint = kFrontScreen.contains(x, y) ? kDark : kWhite;
      if (!paint) continue;
      std::uint8_t* p = &pixels[(std::size_t{row} * size + column) * 4];
      p[0] = paint[0], p[1] = paint[1], p[2] = paint[2], p[3] = 255;
    }
  }
  return pixels;
}

std::vector<std::uint8_t> logo(std::uint32_t size, const Tweaks& doc) {
  if (size == 0) return {};
  if (auto bytes = read_asset(doc.logo, std::nullopt)) {
    auto picture = zk::media::decode_picture(*bytes);
    if (picture) return zk::media::resize_lanczos3(*picture, size, size).pixels;
    zk::log::warn(kTarget, "the logo is not an image this app can read: {}", picture.error());
  }
  return builtin_logo(size);
}

std::vector<std::uint8_t> logo(std::uint32_t size) {
  return logo(size, *tweaks::current());
}

std::optional<zk::media::RgbaPicture> load_promo_image(std::span<const std::uint8_t> bytes) {
  return load_promo_image(bytes, zk::media::kMaxPicturePixels);
}

std::optional<zk::media::RgbaPicture> load_promo_image(std::span<const std::uint8_t> bytes,
                                                       std::uint64_t max_pixels) {
  auto picture = zk::media::decode_picture(bytes, max_pixels);
  if (!picture) return std::nullopt;
  const double f = std::min(640.0 / picture->width, 640.0 / picture->height);
  auto side = [f](std::uint32_t v) {
    return static_cast<std::uint32_t>(std::max(1.0, std::round(v * f)));
  };
  return zk::media::resize_thumbnail(*picture, side(picture->width), side(picture->height));
}

}  // namespace zorvik::gui::theme
