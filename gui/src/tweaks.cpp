#include "zorvik/gui/tweaks.hpp"

#include "zk/base/json.hpp"

namespace zorvik::gui {

namespace {

constexpr Colour rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return Colour{r, g, b, 255};
}

}  // namespace

Palette Palette::light_default() {
  return Palette{
      .bg = rgb(0xF3, 0xFB, 0xF7),
      .card = rgb(0xFF, 0xFF, 0xFF),
      .line = rgb(0xD8, 0xE8, 0xE0),
      .text = rgb(0x1B, 0x26, 0x22),
      .muted = rgb(0x62, 0x73, 0x6C),
      .accent_soft = rgb(0xDD, 0xF5, 0xEA),
      .sidebar = rgb(0x17, 0x33, 0x2A),
      .sidebar_hover = rgb(0x1F, 0x42, 0x38),
      .outline = rgb(0x62, 0x73, 0x6C),
  };
}

Palette Palette::dark_default() {
  return Palette{
      .bg = rgb(0x12, 0x21, 0x1C),
      .card = rgb(0x18, 0x2B, 0x24),
      .line = rgb(0x29, 0x42, 0x38),
      .text = rgb(0xE7, 0xF3, 0xEE),
      .muted = rgb(0x8F, 0xA5, 0x9C),
      .accent_soft = rgb(0x1D, 0x3A, 0x30),
      .sidebar = rgb(0x0D, 0x1A, 0x15),
      .sidebar_hover = rgb(0x15, 0x27, 0x1F),
      .outline = rgb(0x8F, 0xA5, 0x9C),
  };
}

zk::Result<Tweaks> Tweaks::from_json_value(const zk::base::JsonValue& tree) {
  return zk::base::from_json_value<Tweaks>(tree, zk::base::JsonTreeFlavour::document);
}

Tweaks Tweaks::read_or_default(const zk::base::JsonValue& tree) {
  auto read = from_json_value(tree);
  if (!read) return Tweaks{};
  return std::move(*read);
}

zk::base::JsonValue Tweaks::defaults_tree() {
  const Tweaks defaults;
  return to_json_value(defaults);
}

zk::base::JsonValue to_json_value(const Tweaks& tweaks) {
  return zk::base::to_json_tree(tweaks);
}

}  // namespace zorvik::gui
