// Parsed documents and reading records from them.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <boost/describe.hpp>

#include "zk/base/json.hpp"

namespace zk::base {

enum class Side { Left, Right };
BOOST_DESCRIBE_ENUM(Side, Left, Right)

namespace {

struct Section {
  static constexpr std::string_view kName = "Section";
  std::uint32_t size = 12;
  float gap = 4.0f;
  Side side = Side::Left;
  std::map<std::string, std::string> texts;
  static constexpr JsonField json_field(std::string_view) { return JsonField::defaulted; }
};
BOOST_DESCRIBE_STRUCT(Section, (), (size, gap, side, texts))

std::string error_of(auto result) {
  return result ? std::string("no error") : result.error().short_text();
}

TEST(JsonTreeTest, DocumentObjectsAreSortedAndKeepTheLaterValue) {
  auto tree = parse_json(R"({"b":1,"a":{"y":true,"x":null},"b":2.5})");
  ASSERT_TRUE(tree);
  ASSERT_TRUE(tree->is_object());
  ASSERT_EQ(tree->size(), 2u);
  EXPECT_EQ(tree->keys()[0], "a");
  EXPECT_EQ(tree->keys()[1], "b");
  EXPECT_EQ(tree->find("b")->kind(), JsonValue::Kind::floating);
  EXPECT_EQ(tree->find("b")->as_f64(), 2.5);
  EXPECT_EQ(tree->find("a")->keys()[0], "x");

  auto written = parse_json(R"({"b":1,"a":2,"b":3})", JsonObjects::as_written);
  ASSERT_TRUE(written);
  ASSERT_EQ(written->size(), 3u);
  EXPECT_EQ(written->keys()[2], "b");
}

TEST(JsonTreeTest, LargeObjectsReadInTimeLinearInTheirSize) {
  // Keys written backwards, each twice: read key by key into their places, twenty thousand of
  // them took many seconds.
  constexpr int kKeys = 20'000;
  std::string text = "{";
  for (int pass = 0; pass < 2; ++pass) {
    for (int i = kKeys - 1; i >= 0; --i)
      text += fmt::format("\"k{:06}\":{},", i, pass);
  }
  text.back() = '}';
  auto tree = parse_json(text);
  ASSERT_TRUE(tree);
  ASSERT_EQ(tree->size(), std::size_t{kKeys});
  EXPECT_EQ(tree->keys().front(), "k000000");
  EXPECT_EQ(tree->keys().back(), "k019999");
  EXPECT_TRUE(std::is_sorted(tree->keys().begin(), tree->keys().end()));
  EXPECT_EQ(tree->find("k012345")->as_u64(), 1u);
}

TEST(JsonTreeTest, NumbersKeepTheirKind) {
  auto tree = parse_json("[12,12.0,-3,18446744073709551615,-9223372036854775808,1e2]");
  ASSERT_TRUE(tree);
  auto items = tree->items();
  EXPECT_EQ(items[0].kind(), JsonValue::Kind::unsigned_integer);
  EXPECT_EQ(items[1].kind(), JsonValue::Kind::floating);
  EXPECT_EQ(items[2].kind(), JsonValue::Kind::negative_integer);
  EXPECT_EQ(items[3].as_u64(), 18446744073709551615u);
  EXPECT_EQ(items[4].as_i64(), INT64_MIN);
  EXPECT_EQ(items[5].kind(), JsonValue::Kind::floating);
  JsonWriter w;
  write_json_value(w, *tree);
  EXPECT_EQ(w.take(), "[12,12.0,-3,18446744073709551615,-9223372036854775808,100.0]");
  // An integer beyond any double is out of range, as a float written that way is.
  EXPECT_EQ(error_of(parse_json("[1" + std::string(400, '0') + "]")),
            "number out of range at line 1 column 402");
}

TEST(JsonTreeTest, DocumentErrorsHaveTheTextReadersPositions) {
  EXPECT_EQ(error_of(parse_json("{\"a\":1,}")), "trailing comma at line 1 column 8");
  EXPECT_EQ(error_of(parse_json("{} {}")), "trailing characters at line 1 column 4");
  EXPECT_EQ(error_of(parse_json(std::string(128, '['))),
            "recursion limit exceeded at line 1 column 128");
  EXPECT_TRUE(parse_json(std::string(127, '[') + std::string(127, ']')));
}

TEST(JsonTreeTest, RecordsFromADocument) {
  auto tree = parse_json(R"({"size":20,"side":{"Right":null},"texts":{"a":"x"},"extra":[1]})");
  ASSERT_TRUE(tree);
  auto section = from_json_value<Section>(*tree);
  ASSERT_TRUE(section) << section.error().short_text();
  EXPECT_EQ(section->size, 20u);
  EXPECT_EQ(section->gap, 4.0f);
  EXPECT_EQ(section->side, Side::Right);
  EXPECT_EQ(section->texts.at("a"), "x");

  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {R"({"size":12.0})", "invalid type: floating point `12.0`, expected u32"},
      {R"({"size":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"size":null})", "invalid type: null, expected u32"},
      {R"({"gap":"x"})", "invalid type: string \"x\", expected f32"},
      {R"({"side":{}})", "invalid value: map, expected map with a single key"},
      {R"({"side":{"Left":null,"Right":null}})",
       "invalid value: map, expected map with a single key"},
      {R"({"side":3})", "invalid type: integer `3`, expected string or map"},
      {R"({"side":"Up"})", "unknown variant `Up`, expected `Left` or `Right`"},
      {R"({"side":{"Left":{}}})", "invalid type: map, expected unit"},
      {R"({"texts":{"a":1}})", "invalid type: integer `1`, expected a string"},
      {R"([1,2.5,"Left",{},5])", "invalid length 5, expected fewer elements in array"},
      {R"("x")", "invalid type: string \"x\", expected struct Section"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_json(c.text);
    ASSERT_TRUE(parsed) << c.text;
    EXPECT_EQ(error_of(from_json_value<Section>(*parsed)), c.message) << c.text;
  }
}

TEST(JsonTreeTest, ContentFlavourWordsExtraElementsAndTakesEmptyUnitObjects) {
  auto tree = parse_json(R"([1,2.5,"Left",{},5])");
  ASSERT_TRUE(tree);
  EXPECT_EQ(error_of(from_json_value<Section>(*tree, JsonTreeFlavour::content)),
            "invalid length 5, expected 4 elements in sequence");
  auto unit = parse_json(R"({"side":{"Right":{}}})");
  ASSERT_TRUE(unit);
  auto section = from_json_value<Section>(*unit, JsonTreeFlavour::content);
  ASSERT_TRUE(section) << section.error().short_text();
  EXPECT_EQ(section->side, Side::Right);
}

TEST(JsonTreeTest, ValueTreeOfARecord) {
  Section s;
  s.texts = {{"k", "v"}};
  auto tree = to_json_value(s);
  ASSERT_TRUE(tree);
  EXPECT_EQ(tree->find("gap")->as_f64(), 4.0);
  EXPECT_EQ(tree->find("side")->as_string(), "Left");
  auto back = from_json_value<Section>(*tree);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->texts.at("k"), "v");
}

}  // namespace
}  // namespace zk::base
