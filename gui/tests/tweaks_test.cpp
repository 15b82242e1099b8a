#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "zk/base/json.hpp"
#include "zk/base/json_value.hpp"
#include "zorvik/gui/tweaks.hpp"

namespace zorvik::gui {
namespace {

zk::base::JsonValue tree(std::string_view text) {
  auto parsed = zk::base::parse_json(text);
  EXPECT_TRUE(parsed) << text;
  return parsed ? std::move(*parsed) : zk::base::JsonValue();
}

template <class T>
zk::Result<T> read(std::string_view text) {
  return zk::base::from_json_value<T>(tree(text), zk::base::JsonTreeFlavour::document);
}

template <class T>
std::string error_of(std::string_view text) {
  auto value = read<T>(text);
  return value ? std::string("(read)") : value.error().chained_text();
}

TEST(Tweaks, EmptyObjectGivesEverySectionItsDefaults) {
  EXPECT_EQ(*read<Tweaks>("{}"), Tweaks{});
  EXPECT_EQ(*read<Tweaks>("[]"), Tweaks{});
  EXPECT_EQ(*read<Font>("{}"), Font{});
  EXPECT_EQ(*read<TextSizes>("{}"), TextSizes{});
  EXPECT_EQ(*read<Colors>("{}"), Colors{});
  EXPECT_EQ(*read<Buttons>("{}"), Buttons{});
  EXPECT_EQ(*read<Cards>("{}"), Cards{});
  EXPECT_EQ(*read<Spacing>("{}"), Spacing{});
  EXPECT_EQ(*read<Layout>("{}"), Layout{});
  EXPECT_EQ(*read<Windows>("{}"), Windows{});
  EXPECT_EQ(*read<Order>("{}"), Order{});
  EXPECT_EQ(error_of<Palette>("{}"), "missing field `bg`");
  EXPECT_NE(Tweaks{}.light, Tweaks{}.dark);
}

TEST(Tweaks, DefaultsTreeReadsBackAsTheDefaults) {
  const auto defaults = Tweaks::defaults_tree();
  ASSERT_TRUE(defaults.is_object());
  EXPECT_EQ(defaults.size(), 17U);
  EXPECT_EQ(Tweaks::read_or_default(defaults), Tweaks{});

  Tweaks toolkit;
  toolkit.font.face = font_face::Toolkit{};
  toolkit.icon_font = "icons.ttf";
  auto text = zk::base::to_json(toolkit);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->rfind(R"({"font":{"face":"Toolkit"},)", 0), 0U) << *text;
  auto back = Tweaks::from_json_value(tree(*text));
  ASSERT_TRUE(back) << back.error().chained_text();
  EXPECT_EQ(*back, toolkit);
}

TEST(Tweaks, ValueTable) {
  struct Case {
    std::string got;
    std::string expected;
  };
  auto cards = [](const char* value) {
    return error_of<Cards>(std::string(R"({"corner_radius":)") + value + "}");
  };
  auto spacing = [](const char* value) {
    return error_of<Spacing>(std::string(R"({"page_margin":)") + value + "}");
  };
  auto layout = [](const char* value) {
    return error_of<Layout>(std::string(R"({"sidebar_side":)") + value + "}");
  };
  auto face = [](const char* value) {
    return error_of<Font>(std::string(R"({"face":)") + value + "}");
  };
  auto nav = [](const char* value) {
    return error_of<Order>(std::string(R"({"sidebar_nav":)") + value + "}");
  };
  const std::vector<Case> cases = {
      {cards("255"), "(read)"},
      {cards("256"), "invalid value: integer `256`, expected u8"},
      {cards("-1"), "invalid value: integer `-1`, expected u8"},
      {cards("12.0").substr(0, 35), "invalid type: floating point `12.0`"},
      {error_of<Cards>(R"({"margin":-128})"), "(read)"},
      {error_of<Cards>(R"({"margin":-129})"), "invalid value: integer `-129`, expected i8"},
      {error_of<Cards>("[12]"), "(read)"},
      {error_of<Cards>("[12,1,2,3,4,5]"), "invalid length 6, expected fewer elements in array"},
      {spacing("[-128,127]"), "(read)"},
      {spacing("[128,0]"), "invalid value: integer `128`, expected i8"},
      {spacing("[1]"), "invalid length 1, expected an array of length 2"},
      {spacing("[1,2,3]"), "invalid length 3, expected fewer elements in array"},
      {spacing("5"), "invalid type: integer `5`, expected an array of length 2"},
      {error_of<Buttons>(R"({"padding":[12,6.5]})"), "(read)"},
      {layout(R"("Left")"), "(read)"},
      {layout(R"({"Left":null})"), "(read)"},
      {layout(R"({"Left":0})").substr(0, 13), "invalid type:"},
      {layout("{}"), "invalid value: map, expected map with a single key"},
      {layout(R"({"Left":null,"Right":null})"),
       "invalid value: map, expected map with a single key"},
      {layout(R"("left")"), "unknown variant `left`, expected `Left` or `Right`"},
      {layout("3").substr(0, 13), "invalid type:"},
      {face(R"({"File":""})"), "(read)"},
      {face(R"("Toolkit")"), "(read)"},
      {face(R"("File")"), "invalid type: unit variant, expected newtype variant"},
      {face(R"({"File":5})"), "invalid type: integer `5`, expected a string"},
      {face(R"("system")"),
       "unknown variant `system`, expected one of `System`, `Toolkit`, `File`"},
      {nav("[]"), "(read)"},
      {nav(R"(["Remote","Remote"])"), "(read)"},
      {nav(R"(["Remote","Elsewhere"])").substr(0, 28), "unknown variant `Elsewhere`,"},
      {nav(R"("Remote")"), "invalid type: string \"Remote\", expected a sequence"},
      {error_of<Windows>(R"({"main_resizable":1})"),
       "invalid type: integer `1`, expected a boolean"},
      {error_of<Tweaks>(R"({"texts":{"a":1}})"), "invalid type: integer `1`, expected a string"},
      {error_of<Tweaks>(R"({"space_before":{"a":"b"}})").substr(0, 13), "invalid type:"},
      {error_of<Tweaks>(R"({"icon_font":5})"), "invalid type: integer `5`, expected a string"},
      {error_of<Tweaks>(R"({"text":null})").substr(0, 18), "invalid type: null"},
      {error_of<Tweaks>(R"({"Text":null})"), "(read)"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.got, c.expected);
}

TEST(Tweaks, ValuesReadAsWritten) {
  auto font = read<Font>(R"({"face":{"File":""}})");
  ASSERT_TRUE(font);
  EXPECT_EQ(font->face, FontFace(font_face::File{""}));

  auto order = read<Order>(R"({"sidebar_nav":["Settings","Settings"],"settings":[]})");
  ASSERT_TRUE(order);
  EXPECT_EQ(order->sidebar_nav, (std::vector<Nav>{Nav::Settings, Nav::Settings}));
  EXPECT_TRUE(order->settings.empty());
  EXPECT_EQ(order->sidebar_footer, Order{}.sidebar_footer);

  auto buttons = read<Buttons>(R"({"padding":[12,6.5]})");
  ASSERT_TRUE(buttons);
  EXPECT_EQ(buttons->padding, (Vec2{12.0F, 6.5F}));

  auto sizes = read<TextSizes>(R"({"body":18,"Small":40})");
  ASSERT_TRUE(sizes);
  EXPECT_EQ(sizes->body, 18.0F);
  EXPECT_EQ(sizes->small, TextSizes{}.small);
  // The document's parse keeps the later of two equal keys.
  auto twice = read<TextSizes>(R"({"body":1,"body":2})");
  ASSERT_TRUE(twice);
  EXPECT_EQ(twice->body, 2.0F);

  auto root = read<Tweaks>(
      R"({"icon_font":null,"logo":"","texts":{"b":"B","a":"A"},"space_before":{"x":-2.5}})");
  ASSERT_TRUE(root);
  EXPECT_FALSE(root->icon_font);
  EXPECT_EQ(root->logo, std::optional<std::string>(""));
  EXPECT_EQ(root->texts.begin()->first, "a");
  EXPECT_EQ(root->space_before.at("x"), -2.5F);
}

TEST(Tweaks, PaletteNeedsAllNineColours) {
  const std::string nine =
      R"("#F3FBF7","#FFFFFF","#D8E8E0","#1B2622","#62736C","#DDF5EA","#17332A","#1F4238",)"
      R"("#62736C")";
  auto light = read<Palette>("[" + nine + "]");
  ASSERT_TRUE(light) << light.error().chained_text();
  EXPECT_EQ(*light, Palette::light_default());
  EXPECT_EQ(error_of<Palette>(R"(["#F3FBF7","#FFFFFF","#D8E8E0"])"),
            "invalid length 3, expected struct Palette with 9 elements");
  EXPECT_EQ(error_of<Palette>("[" + nine + R"(,"#000000"])"),
            "invalid length 10, expected fewer elements in array");
  EXPECT_EQ(error_of<Palette>(R"({"bg":"#F3FBF7"})"), "missing field `card`");
}

TEST(Tweaks, AnyFailureFallsBackToTheDefaultsWhole) {
  auto merged = Tweaks::defaults_tree();
  merged.find("text")->find("body")->operator=(zk::base::JsonValue::floating(18.0));
  EXPECT_EQ(Tweaks::read_or_default(merged).text.body, 18.0F);

  // One bad value anywhere discards the good ones beside it.
  auto broken = merged;
  *broken.find("layout") = zk::base::JsonValue();
  const Tweaks fallback = Tweaks::read_or_default(broken);
  EXPECT_EQ(fallback, Tweaks{});

  auto bad_colour = merged;
  *bad_colour.find("colors")->find("alert") = zk::base::JsonValue::string("#12G456");
  EXPECT_EQ(Tweaks::read_or_default(bad_colour), Tweaks{});
}

}  // namespace
}  // namespace zorvik::gui
