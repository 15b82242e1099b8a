// The tweaks document's tree against trees made independently with Python's json module
// (fixtures/tweaks_trees.py), numbers compared by kind as well as value.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>
#include <string>

#include "zk/base/json.hpp"
#include "zorvik/gui/tweaks.hpp"

namespace zorvik::gui {
namespace {

using zk::base::JsonValue;

const JsonValue& golden(std::string_view name) {
  static const JsonValue cases = [] {
    std::ifstream in(ZK_SOURCE_DIR "/gui/tests/fixtures/tweaks_trees.json");
    EXPECT_TRUE(in) << "The fixture " ZK_SOURCE_DIR
                       "/gui/tests/fixtures/tweaks_trees.json cannot be read: the file is missing.";
    std::stringstream text;
    text << in.rdbuf();
    auto parsed = zk::base::parse_json(text.str());
    EXPECT_TRUE(parsed) << "tweaks_trees.json does not parse";
    return parsed ? std::move(*parsed) : JsonValue::object();
  }();
  const JsonValue* found = cases.find(name);
  EXPECT_NE(found, nullptr) << name;
  static const JsonValue kNull;
  return found ? *found : kNull;
}

// The first place two trees differ, for a readable failure.
std::string first_difference(const JsonValue& got, const JsonValue& want, std::string path) {
  if (got.kind() != want.kind()) return path + ": kind differs";
  if (got.is_object()) {
    for (std::size_t i = 0; i < want.size(); ++i) {
      const JsonValue* g = got.find(want.keys()[i]);
      if (!g) return path + "." + want.keys()[i] + ": missing";
      auto d = first_difference(*g, want.items()[i], path + "." + want.keys()[i]);
      if (!d.empty()) return d;
    }
    if (got.size() != want.size()) return path + ": extra keys";
    return {};
  }
  if (got.is_array()) {
    if (got.size() != want.size()) return path + ": length differs";
    for (std::size_t i = 0; i < want.size(); ++i) {
      auto d =
          first_difference(got.items()[i], want.items()[i], path + "[" + std::to_string(i) + "]");
      if (!d.empty()) return d;
    }
    return {};
  }
  return got == want ? std::string() : path + ": value differs";
}

TEST(TweaksTree, MatchesTheGoldenTrees) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    Tweaks tweaks;
  };
  std::vector<Case> cases;
  cases.push_back({"defaults", Tweaks{}});
  cases.push_back({"nan_body", Tweaks{}});
  cases.back().tweaks.text.body = std::numeric_limits<float>::quiet_NaN();
  cases.push_back({"infinite_padding", Tweaks{}});
  cases.back().tweaks.buttons.padding = {kInf, 6.0F};
  cases.push_back({"negative_margin", Tweaks{}});
  cases.back().tweaks.cards.margin = -5;
  cases.push_back({"translucent_colour", Tweaks{}});
  cases.back().tweaks.colors.alert = Colour{64, 0, 0, 128};
  cases.push_back({"options_and_maps", Tweaks{}});
  cases.back().tweaks.icon_font = "fontawesome-webfont.ttf";
  cases.back().tweaks.texts = {{"Copy", "Copy ID"}};
  cases.back().tweaks.space_before = {{"b", -2.5F}, {"a", kInf}};
  cases.push_back({"empty_and_repeated_lists", Tweaks{}});
  cases.back().tweaks.order.sidebar_nav.clear();
  cases.back().tweaks.order.settings = {SettingsCard::Chat, SettingsCard::Chat};
  cases.push_back({"font_file", Tweaks{}});
  cases.back().tweaks.font.face = font_face::File{"/usr/share/fonts/custom.ttf"};

  for (const auto& c : cases) {
    const JsonValue tree = to_json_value(c.tweaks);
    EXPECT_EQ(first_difference(tree, golden(c.name), c.name), "");
    EXPECT_EQ(tree, golden(c.name)) << c.name;
  }
}

TEST(TweaksTree, KindsOfTheDefaultsAndWhatReadsBack) {
  const JsonValue tree = to_json_value(Tweaks{});
  EXPECT_EQ(tree.size(), 17U);
  EXPECT_EQ(*tree.find("buttons")->find("height"), JsonValue::floating(32.0));
  EXPECT_EQ(*tree.find("buttons")->find("corner_radius"), JsonValue::unsigned_integer(7));
  EXPECT_EQ(tree.find("text")->find("main_window_minimum")->as_f64(),
            static_cast<double>(17.333334F));
  EXPECT_EQ(Tweaks::read_or_default(tree), Tweaks{});

  // A non-finite number is written as null, which does not read back: the defaults come.
  Tweaks nan;
  nan.text.body = std::numeric_limits<float>::quiet_NaN();
  nan.text.small = 40.0F;
  EXPECT_FALSE(Tweaks::from_json_value(to_json_value(nan)));
  EXPECT_EQ(Tweaks::read_or_default(to_json_value(nan)), Tweaks{});

  Tweaks negative;
  negative.cards.margin = -5;
  negative.font.face = font_face::File{"/f.ttf"};
  negative.order.settings = {SettingsCard::Chat, SettingsCard::Chat};
  EXPECT_EQ(Tweaks::read_or_default(to_json_value(negative)), negative);
}

TEST(TweaksTree, ColourTextsAndErrorOrder) {
  struct ColourCase {
    const char* text;
    std::optional<Colour> colour;
  };
  const ColourCase reads[] = {
      {"3eb489", Colour{62, 180, 137, 255}},
      {"##3EB489", Colour{62, 180, 137, 255}},
      {"#3EB489F", Colour{62, 180, 137, 255}},
      {"#3EB48", std::nullopt},
      {"#3EB48980", Colour{31, 90, 69, 128}},
      {"#3EB48900", Colour{0, 0, 0, 0}},
      {"#+3EB489", std::nullopt},
  };
  for (const auto& c : reads) {
    auto got = zk::base::deserialize_hex_color(JsonValue::string(c.text));
    if (c.colour) {
      ASSERT_TRUE(got) << c.text;
      EXPECT_EQ(*got, *c.colour) << c.text;
    } else {
      ASSERT_FALSE(got) << c.text;
      EXPECT_EQ(got.error().short_text(), "invalid digit found in string");
    }
  }
  struct HexCase {
    Colour colour;
    const char* text;
  };
  const HexCase writes[] = {{{62, 180, 137, 255}, "#3EB489"}, {{128, 128, 128, 128}, "#FFFFFF80"},
                            {{100, 50, 0, 200}, "#804000C8"}, {{64, 0, 0, 128}, "#80000080"},
                            {{0, 0, 0, 0}, "#00000000"},      {{5, 6, 7, 0}, "#05060700"}};
  for (const auto& c : writes)
    EXPECT_EQ(zk::base::color_to_hex(c.colour), c.text);

  // Keys are visited in byte order: the first wrong one in that order is reported.
  auto root = zk::base::parse_json(R"({"text":5,"buttons":6})");
  ASSERT_TRUE(root);
  auto failed = Tweaks::from_json_value(*root);
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().short_text().find("struct Buttons"), std::string::npos)
      << failed.error().short_text();
  auto buttons = zk::base::parse_json(R"({"buttons":{"outline_width":"a","height":"b"}})");
  ASSERT_TRUE(buttons);
  failed = Tweaks::from_json_value(*buttons);
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().short_text().find("\"b\""), std::string::npos)
      << failed.error().short_text();
}

}  // namespace
}  // namespace zorvik::gui
