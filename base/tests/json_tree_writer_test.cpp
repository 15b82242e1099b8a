// Writing values straight into a tree, without a text between.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <boost/describe.hpp>

#include "zk/base/json.hpp"

namespace zk::base {
namespace {

enum class Tint { Warm, Cool };
BOOST_DESCRIBE_ENUM(Tint, Warm, Cool)

struct Sample {
  static constexpr std::string_view kName = "Sample";
  std::int8_t zed = -5;
  std::uint8_t corner = 7;
  std::int8_t margin = 18;
  float height = 32.0F;
  float third = 17.333334F;
  std::array<float, 2> pad{std::numeric_limits<float>::infinity(), 6.0F};
  float nan = std::numeric_limits<float>::quiet_NaN();
  std::optional<std::string> absent;
  std::vector<Tint> tints{Tint::Cool, Tint::Cool};
  std::map<std::string, std::string> empty;
  bool on = true;
};
BOOST_DESCRIBE_STRUCT(Sample, (),
                      (zed, corner, margin, height, third, pad, nan, absent, tints, empty, on))

TEST(JsonTreeWriterTest, NumbersKeepTheirKindAndFloatsAreWidenedExactly) {
  const JsonValue tree = to_json_tree(Sample{});
  ASSERT_TRUE(tree.is_object());
  // Keys in byte order, not declaration order.
  const std::vector<std::string> keys(tree.keys().begin(), tree.keys().end());
  EXPECT_EQ(keys, (std::vector<std::string>{"absent", "corner", "empty", "height", "margin", "nan",
                                            "on", "pad", "third", "tints", "zed"}));

  EXPECT_EQ(*tree.find("zed"), JsonValue::negative_integer(-5));
  EXPECT_EQ(*tree.find("corner"), JsonValue::unsigned_integer(7));
  EXPECT_EQ(*tree.find("margin"), JsonValue::unsigned_integer(18));
  EXPECT_EQ(*tree.find("height"), JsonValue::floating(32.0));
  EXPECT_EQ(tree.find("third")->as_f64(), static_cast<double>(17.333334F));
  EXPECT_NE(tree.find("third")->as_f64(), 17.333334);
  EXPECT_EQ(*tree.find("pad"), JsonValue::array({JsonValue(), JsonValue::floating(6.0)}));
  EXPECT_TRUE(tree.find("nan")->is_null());
  EXPECT_TRUE(tree.find("absent")->is_null());
  EXPECT_EQ(*tree.find("tints"),
            JsonValue::array({JsonValue::string("Cool"), JsonValue::string("Cool")}));
  EXPECT_EQ(*tree.find("empty"), JsonValue::object());
  EXPECT_EQ(*tree.find("on"), JsonValue::boolean(true));

  // The text detour agrees on everything but the float that has no short decimal form.
  Sample half;
  half.third = 0.5F;
  auto detour = to_json_value(half);
  ASSERT_TRUE(detour);
  EXPECT_EQ(*detour, to_json_tree(half));
}

TEST(JsonTreeWriterTest, NestingRepeatedKeysAndTexts) {
  JsonWriter w{JsonTreeOutput{}};
  w.begin_array();
  w.begin_object();
  w.key("b");
  w.u64(1);
  w.key("a");
  w.begin_array();
  w.begin_object();
  w.end_object();
  w.end_array();
  w.key("b");
  w.string("later \xFF");
  w.end_object();
  w.i64(0);
  w.i64(std::numeric_limits<std::int64_t>::min());
  w.f64(-std::numeric_limits<double>::infinity());
  w.end_array();
  const JsonValue tree = w.take_tree();

  auto expected = parse_json(R"([{"a":[{}],"b":"later \uFFFD"},0,-9223372036854775808,null])");
  ASSERT_TRUE(expected);
  EXPECT_EQ(tree, *expected);
  EXPECT_EQ(tree.items()[1].kind(), JsonValue::Kind::unsigned_integer);

  // A path without a UTF-8 form is null; nothing else is lost.
  std::map<std::string, std::filesystem::path> paths{{"bad", "\xC0"}, {"good", "/tmp"}};
  const JsonValue with_paths = to_json_tree(paths);
  EXPECT_TRUE(with_paths.find("bad")->is_null());
  EXPECT_EQ(with_paths.find("good")->as_string(), "/tmp");

  JsonWriter nothing{JsonTreeOutput{}};
  EXPECT_TRUE(nothing.take_tree().is_null());
}

}  // namespace
}  // namespace zk::base
