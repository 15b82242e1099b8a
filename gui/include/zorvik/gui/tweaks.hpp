// The UI tweaks record every window takes its look from. Each record's member initialisers are
// its built-in defaults; a document is merged over the defaults' tree and read back whole, and a
// document that does not read gives the defaults, nothing of it kept.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <boost/describe/class.hpp>
#include <boost/describe/enum.hpp>

#include "zk/base/colour_text.hpp"
#include "zk/base/error.hpp"
#include "zk/base/json.hpp"
#include "zk/base/json_value.hpp"

namespace zorvik::gui {

using Colour = zk::base::Colour;
// [x, y], or [width, height] for a window.
using Vec2 = std::array<float, 2>;
using I8Pair = std::array<std::int8_t, 2>;

// Every key of a section but a palette's may be left out and keeps its built-in value.
struct AllDefaulted {
  static constexpr zk::base::JsonField json_field(std::string_view) {
    return zk::base::JsonField::defaulted;
  }
  friend bool operator==(const AllDefaulted&, const AllDefaulted&) = default;
};

namespace font_face {
// The system's fonts.
struct System {
  static constexpr std::string_view kName = "System";
};
// The GUI toolkit's built-in fonts.
struct Toolkit {
  static constexpr std::string_view kName = "Toolkit";
};
// A font file by name.
struct File {
  static constexpr std::string_view kName = "File";
  static constexpr bool kNewtype = true;
  std::string file;
  friend bool operator==(const File&, const File&) = default;
};
inline bool operator==(const System&, const System&) {
  return true;
}
inline bool operator==(const Toolkit&, const Toolkit&) {
  return true;
}
BOOST_DESCRIBE_STRUCT(System, (), ())
BOOST_DESCRIBE_STRUCT(Toolkit, (), ())
BOOST_DESCRIBE_STRUCT(File, (), (file))
}  // namespace font_face

using FontFace = std::variant<font_face::System, font_face::Toolkit, font_face::File>;

enum class Side : std::uint8_t { Left, Right };
BOOST_DESCRIBE_ENUM(Side, Left, Right)
enum class Flow : std::uint8_t { SideBySide, Stacked };
BOOST_DESCRIBE_ENUM(Flow, SideBySide, Stacked)
enum class Nav : std::uint8_t { Remote, Computers, Nearby, Settings, Active };
BOOST_DESCRIBE_ENUM(Nav, Remote, Computers, Nearby, Settings, Active)
enum class Footer : std::uint8_t { Status, Account };
BOOST_DESCRIBE_ENUM(Footer, Status, Account)
enum class RemoteCard : std::uint8_t { ThisDevice, Connect };
BOOST_DESCRIBE_ENUM(RemoteCard, ThisDevice, Connect)
enum class SettingsCard : std::uint8_t {
  Computer,
  Chat,
  Captures,
  SessionWindow,
  Keyboard,
  Clipboard,
  Sound,
  Tray,
  Appearance,
  Advanced,
};
BOOST_DESCRIBE_ENUM(SettingsCard, Computer, Chat, Captures, SessionWindow, Keyboard, Clipboard,
                    Sound, Tray, Appearance, Advanced)

struct Font : AllDefaulted {
  static constexpr std::string_view kName = "Font";
  FontFace face = font_face::System{};
  friend bool operator==(const Font&, const Font&) = default;
};
BOOST_DESCRIBE_STRUCT(Font, (), (face))

struct TextSizes : AllDefaulted {
  static constexpr std::string_view kName = "TextSizes";
  float small = 12.0F;
  float body = 16.0F;
  float button = 16.0F;
  float monospace = 15.0F;
  float heading = 22.0F;
  // 52/3 as the nearest f32, the least size any text style gets in the support window.
  float main_window_minimum = 17.333334F;
  float sidebar = 17.333334F;
  float brand = 19.0F;
  float beta_badge = 13.0F;
  float page_title = 20.0F;
  float device_id = 26.0F;
  float device_password = 22.0F;
  float dialog_title = 18.0F;
  float card_title = 17.333334F;
  friend bool operator==(const TextSizes&, const TextSizes&) = default;
};
BOOST_DESCRIBE_STRUCT(TextSizes, (),
                      (small, body, button, monospace, heading, main_window_minimum, sidebar, brand,
                       beta_badge, page_title, device_id, device_password, dialog_title,
                       card_title))

struct Colors : AllDefaulted {
  static constexpr std::string_view kName = "Colors";
  Colour mint_500{0x3E, 0xB4, 0x89, 255};
  Colour mint_600{0x2E, 0x9A, 0x73, 255};
  Colour mint_100{0xDD, 0xF5, 0xEA, 255};
  Colour forest_900{0x17, 0x33, 0x2A, 255};
  Colour forest_800{0x1F, 0x42, 0x38, 255};
  Colour sidebar_text{0xCF, 0xE7, 0xDD, 255};
  Colour ink_900{0x1B, 0x26, 0x22, 255};
  Colour ink_500{0x62, 0x73, 0x6C, 255};
  Colour danger{0xD9, 0x53, 0x4F, 255};
  Colour offline{0xA8, 0xB5, 0xB0, 255};
  Colour alert{0xF5, 0x9E, 0x0B, 255};
  friend bool operator==(const Colors&, const Colors&) = default;
};
BOOST_DESCRIBE_STRUCT(Colors, (),
                      (mint_500, mint_600, mint_100, forest_900, forest_800, sidebar_text, ink_900,
                       ink_500, danger, offline, alert))

// Every key is required when a palette is read on its own.
struct Palette {
  static constexpr std::string_view kName = "Palette";
  Colour bg;
  Colour card;
  Colour line;
  Colour text;
  Colour muted;
  Colour accent_soft;
  Colour sidebar;
  Colour sidebar_hover;
  Colour outline;
  friend bool operator==(const Palette&, const Palette&) = default;

  static Palette light_default();
  static Palette dark_default();
};
BOOST_DESCRIBE_STRUCT(Palette, (),
                      (bg, card, line, text, muted, accent_soft, sidebar, sidebar_hover, outline))

struct Buttons : AllDefaulted {
  static constexpr std::string_view kName = "Buttons";
  Vec2 padding{12.0F, 6.0F};
  float height = 32.0F;
  std::uint8_t corner_radius = 7;
  float outline_width = 1.0F;
  std::uint8_t checkbox_radius = 3;
  Colour primary_fill{0x3E, 0xB4, 0x89, 255};
  Colour primary_outline{0x2E, 0x9A, 0x73, 255};
  Colour primary_text{0xFF, 0xFF, 0xFF, 255};
  Colour danger_fill{0xD9, 0x53, 0x4F, 255};
  float connect_height = 38.0F;
  friend bool operator==(const Buttons&, const Buttons&) = default;
};
BOOST_DESCRIBE_STRUCT(Buttons, (),
                      (padding, height, corner_radius, outline_width, checkbox_radius, primary_fill,
                       primary_outline, primary_text, danger_fill, connect_height))

struct Cards : AllDefaulted {
  static constexpr std::string_view kName = "Cards";
  std::uint8_t corner_radius = 10;
  float border_width = 1.0F;
  std::int8_t margin = 18;
  std::uint8_t window_corner_radius = 10;
  float remote_min_height = 463.0F;
  friend bool operator==(const Cards&, const Cards&) = default;
};
BOOST_DESCRIBE_STRUCT(Cards, (),
                      (corner_radius, border_width, margin, window_corner_radius,
                       remote_min_height))

struct Spacing : AllDefaulted {
  static constexpr std::string_view kName = "Spacing";
  Vec2 item{8.0F, 8.0F};
  I8Pair page_margin{24, 20};
  I8Pair sidebar_margin{10, 20};
  float below_brand = 18.0F;
  float nav_item_height = 36.0F;
  friend bool operator==(const Spacing&, const Spacing&) = default;
};
BOOST_DESCRIBE_STRUCT(Spacing, (),
                      (item, page_margin, sidebar_margin, below_brand, nav_item_height))

struct Layout : AllDefaulted {
  static constexpr std::string_view kName = "Layout";
  float sidebar_width = 245.0F;
  Side sidebar_side = Side::Left;
  Flow remote_flow = Flow::SideBySide;
  float login_width = 340.0F;
  float login_card_width = 380.0F;
  friend bool operator==(const Layout&, const Layout&) = default;
};
BOOST_DESCRIBE_STRUCT(Layout, (),
                      (sidebar_width, sidebar_side, remote_flow, login_width, login_card_width))

struct Windows : AllDefaulted {
  static constexpr std::string_view kName = "Windows";
  Vec2 main{1050.0F, 640.0F};
  bool main_resizable = false;
  Vec2 session{1280.0F, 800.0F};
  Vec2 session_min{480.0F, 320.0F};
  Vec2 files{1100.0F, 720.0F};
  Vec2 files_min{640.0F, 420.0F};
  Vec2 support{880.0F, 580.0F};
  Vec2 support_min{640.0F, 500.0F};
  friend bool operator==(const Windows&, const Windows&) = default;
};
BOOST_DESCRIBE_STRUCT(Windows, (),
                      (main, main_resizable, session, session_min, files, files_min, support,
                       support_min))

// The defaults list every variant once, in declaration order.
struct Order : AllDefaulted {
  static constexpr std::string_view kName = "Order";
  std::vector<Nav> sidebar_nav{Nav::Remote, Nav::Computers, Nav::Nearby, Nav::Settings,
                               Nav::Active};
  std::vector<Footer> sidebar_footer{Footer::Status, Footer::Account};
  std::vector<RemoteCard> remote_cards{RemoteCard::ThisDevice, RemoteCard::Connect};
  std::vector<SettingsCard> settings{SettingsCard::Computer,   SettingsCard::Chat,
                                     SettingsCard::Captures,   SettingsCard::SessionWindow,
                                     SettingsCard::Keyboard,   SettingsCard::Clipboard,
                                     SettingsCard::Sound,      SettingsCard::Tray,
                                     SettingsCard::Appearance, SettingsCard::Advanced};
  friend bool operator==(const Order&, const Order&) = default;
};
BOOST_DESCRIBE_STRUCT(Order, (), (sidebar_nav, sidebar_footer, remote_cards, settings))

struct Tweaks : AllDefaulted {
  static constexpr std::string_view kName = "Tweaks";
  Font font;
  TextSizes text;
  Colors colors;
  Palette light = Palette::light_default();
  Palette dark = Palette::dark_default();
  Buttons buttons;
  Cards cards;
  Spacing spacing;
  Layout layout;
  Windows windows;
  Order order;
  // Kept, though no window consults it.
  std::map<std::string, float> space_before;
  // A label equal to a key is replaced whole.
  std::map<std::string, std::string> texts;
  // Every key found inside a label is replaced.
  std::map<std::string, std::string> icons;
  std::map<std::string, std::string> hovers;
  std::optional<std::string> icon_font;
  std::optional<std::string> logo;
  friend bool operator==(const Tweaks&, const Tweaks&) = default;

  // Reads a (merged) document tree; the first failing value fails the whole reading.
  static zk::Result<Tweaks> from_json_value(const zk::base::JsonValue& tree);
  // As from_json_value, with the built-in defaults in place of a tree that does not read.
  static Tweaks read_or_default(const zk::base::JsonValue& tree);
  // The defaults as a tree, the base a document is merged over.
  static zk::base::JsonValue defaults_tree();

  // The process's document: the built-in text merged over the defaults and read back.
  static Tweaks load();
  // The same for any document text: text that is not JSON logs "ui-tweaks.json is not valid: {}"
  // and gives the defaults; a merged tree that does not read gives them silently.
  static Tweaks load_document(std::string_view text);
};
BOOST_DESCRIBE_STRUCT(Tweaks, (),
                      (font, text, colors, light, dark, buttons, cards, spacing, layout, windows,
                       order, space_before, texts, icons, hovers, icon_font, logo))

// The whole document as a tree: objects in byte order of their keys, numbers of their own kind
// (a float widened exactly), a non-finite number as null, so such a document does not read
// back. Never fails.
zk::base::JsonValue to_json_value(const Tweaks& tweaks);

// The built-in "ui-tweaks.json", byte for byte.
std::string_view builtin_tweaks_document();

}  // namespace zorvik::gui

template <>
struct zk::base::JsonEnum<zorvik::gui::FontFace> {
  static constexpr std::string_view kName = "FontFace";
  static constexpr JsonRename kRename = JsonRename::none;
  static constexpr std::string_view kTag = "";
};
