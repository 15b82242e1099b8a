#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <boost/describe.hpp>

#include "zk/base/json.hpp"

namespace zk::base {
namespace {

TEST(JsonWriterTest, F32Notation) {
  struct Case {
    float value;
    const char* text;
  };
  const Case cases[] = {
      {16.0f, "16.0"},
      {0.5f, "0.5"},
      {1e13f, "1e+13"},
      {1.5e-7f, "1.5e-7"},
      {0.0f, "0.0"},
      {-0.0f, "-0.0"},
      {1000000.0f, "1000000.0"},
      {0.000001f, "0.000001"},
      {12.34f, "12.34"},
      {-2.5f, "-2.5"},
      {0.1f, "0.1"},
      {1e12f, "1000000000000.0"},
      {123456789.0f, "123456790.0"},
      {1.2345e-6f, "0.0000012345"},
      {std::numeric_limits<float>::max(), "3.4028235e+38"},
      {std::numeric_limits<float>::denorm_min(), "1e-45"},
      {std::nanf(""), "null"},
      {std::numeric_limits<float>::infinity(), "null"},
      {-std::numeric_limits<float>::infinity(), "null"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(format_f32(c.value), c.text) << c.text;
}

TEST(JsonWriterTest, StringEscapes) {
  JsonWriter w;
  w.string("a\nb\tc\"d\\e\x1f/\xc3\xa9\x7f\b\f\r\x01");
  EXPECT_EQ(w.take(), "\"a\\nb\\tc\\\"d\\\\e\\u001f/\xc3\xa9\x7f\\b\\f\\r\\u0001\"");
}

TEST(JsonWriterTest, BytesThatAreNotUtf8BecomeReplacementCharacters) {
  JsonWriter w;
  w.string(
      "a\xff"
      "b\xc3");
  EXPECT_EQ(w.take(),
            "\"a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD\"");
}

TEST(JsonWriterTest, IntegersAreExactOver64Bits) {
  JsonWriter w;
  w.begin_array();
  w.u64(std::numeric_limits<std::uint64_t>::max());
  w.i64(std::numeric_limits<std::int64_t>::min());
  w.u64(0);
  w.end_array();
  EXPECT_EQ(w.take(), "[18446744073709551615,-9223372036854775808,0]");
}

struct Inner {
  static constexpr std::string_view kName = "Inner";
  std::string name;
  std::vector<std::uint32_t> ids;
};
BOOST_DESCRIBE_STRUCT(Inner, (), (name, ids))

struct Outer {
  static constexpr std::string_view kName = "Outer";
  bool on = true;
  std::optional<std::string> label;
  float size = 16.0f;
  Inner inner;
  std::vector<Inner> list;
  std::vector<std::string> empty;
};
BOOST_DESCRIBE_STRUCT(Outer, (), (on, label, size, inner, list, empty))

TEST(JsonWriterTest, NestedRecordInBothForms) {
  Outer value;
  value.inner = {"x", {1, 2}};
  value.list = {{"y", {}}};
  EXPECT_EQ(to_json(value).value(),
            R"({"on":true,"label":null,"size":16.0,"inner":{"name":"x","ids":[1,2]},)"
            R"("list":[{"name":"y","ids":[]}],"empty":[]})");
  EXPECT_EQ(to_json(value, JsonStyle::pretty).value(),
            "{\n"
            "  \"on\": true,\n"
            "  \"label\": null,\n"
            "  \"size\": 16.0,\n"
            "  \"inner\": {\n"
            "    \"name\": \"x\",\n"
            "    \"ids\": [\n"
            "      1,\n"
            "      2\n"
            "    ]\n"
            "  },\n"
            "  \"list\": [\n"
            "    {\n"
            "      \"name\": \"y\",\n"
            "      \"ids\": []\n"
            "    }\n"
            "  ],\n"
            "  \"empty\": []\n"
            "}");
}

TEST(JsonWriterTest, EmptyListIsTwoBracketsInBothForms) {
  std::vector<Inner> none;
  EXPECT_EQ(to_json(none).value(), "[]");
  EXPECT_EQ(to_json(none, JsonStyle::pretty).value(), "[]");
}

struct WithPath {
  static constexpr std::string_view kName = "WithPath";
  std::string before;
  std::optional<std::filesystem::path> folder;
};
BOOST_DESCRIBE_STRUCT(WithPath, (), (before, folder))

TEST(JsonWriterTest, PathWithoutUtf8FormFailsTheWholeText) {
  WithPath good{"a", std::filesystem::path("/home/\xc3\xa9t\xc3\xa9")};
  EXPECT_EQ(to_json(good).value(), "{\"before\":\"a\",\"folder\":\"/home/\xc3\xa9t\xc3\xa9\"}");
  WithPath bad{"a", std::filesystem::path("/tmp/\xff")};
  auto text = to_json(bad, JsonStyle::pretty);
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().short_text(), "path contains invalid UTF-8 characters");
}

}  // namespace
}  // namespace zk::base
