// The reader's messages and positions, one short document per message.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <boost/describe.hpp>

#include "zk/base/json.hpp"

namespace zk::base {
namespace {

struct Probe {
  static constexpr std::string_view kName = "Probe";
  std::string name;
  std::uint16_t port = 0;
  bool on = false;
  std::optional<std::int64_t> group;
  std::vector<std::string> list;
  float size = 0;
  std::uint64_t id = 0;
  static constexpr JsonField json_field(std::string_view key) {
    return key == "name" ? JsonField::required : JsonField::defaulted;
  }
};
BOOST_DESCRIBE_STRUCT(Probe, (), (name, port, on, group, list, size, id))

std::string probe_error(std::string_view text) {
  auto result = from_json<Probe>(text);
  if (result) return "no error";
  return result.error().short_text();
}

TEST(JsonReaderTest, EveryMessageWithItsPosition) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"  ", "EOF while parsing a value at line 1 column 2"},
      {"{\"name\":\"a\",\"list\":[\"x\"", "EOF while parsing a list at line 1 column 23"},
      {"{\"name\":\"a\"", "EOF while parsing an object at line 1 column 11"},
      {"{\"name\":\"ab", "EOF while parsing a string at line 1 column 11"},
      {"{\"name\":", "EOF while parsing a value at line 1 column 8"},
      {"{\"name\" \"a\"}", "expected `:` at line 1 column 9"},
      {"{\"name\":\"a\",\"list\":[\"x\" \"y\"]}", "expected `,` or `]` at line 1 column 25"},
      {"{\"name\":\"a\" \"on\":true}", "expected `,` or `}` at line 1 column 13"},
      {"{\"name\":\"a\",\"on\":tru}", "expected ident at line 1 column 21"},
      {"{\"name\":\"a\",\"group\":nul}", "expected ident at line 1 column 24"},
      {"{\"name\":\"a\",\"on\":x}", "expected value at line 1 column 18"},
      {"{\"name\":\"a\\q\"}", "invalid escape at line 1 column 12"},
      {"{\"name\":\"a\\u12G4\"}", "invalid escape at line 1 column 15"},
      {"{\"name\":\"a\",\"port\":01}", "invalid number at line 1 column 21"},
      {"{\"name\":\"a\",\"port\":-x}", "invalid number at line 1 column 21"},
      {"{\"name\":\"a\",\"size\":1.}", "invalid number at line 1 column 22"},
      {"{\"name\":\"a\",\"size\":1e}", "invalid number at line 1 column 22"},
      {"{\"name\":\"a\",\"size\":1e400}", "number out of range at line 1 column 24"},
      {"{\"name\":\"\xff\"}", "invalid unicode code point at line 1 column 10"},
      {"{\"name\":\"a\x01\"}",
       "control character (\\u0000-\\u001F) found while parsing a string "
       "at line 1 column 11"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"{\"name\":\"\\uDC00\"}", "lone leading surrogate in hex escape at line 1 column 15"},
      {"{\"name\":\"\\uD800\\u0041\"}", "lone leading surrogate in hex escape at line 1 column 21"},
      {"{\"name\":\"\\uD800x\"}", "unexpected end of hex escape at line 1 column 16"},
      {"{\"name\":\"\\u12", "EOF while parsing a string at line 1 column 13"},
      {"{\"name\":\"a\",}", "trailing comma at line 1 column 13"},
      {"{\"name\":\"a\",\"list\":[\"x\",]}", "trailing comma at line 1 column 25"},
      {"{\"name\":\"a\"} x", "trailing characters at line 1 column 14"},
      {"{\"name\":\"a\"}\n\n  }", "trailing characters at line 3 column 3"},
      {"[\"a\",1,true,null,[],1.5,7,8]", "trailing characters at line 1 column 27"},
      {"[\"a\",1,true,null,[],1.5,7,]", "trailing comma at line 1 column 27"},
      {"\xEF\xBB\xBF{\"name\":\"a\"}", "expected value at line 1 column 1"},
      // Data messages.
      {"7", "invalid type: integer `7`, expected struct Probe at line 1 column 1"},
      {"\"x\"", "invalid type: string \"x\", expected struct Probe at line 1 column 3"},
      {"null", "invalid type: null, expected struct Probe at line 1 column 4"},
      {"{\"name\":null}", "invalid type: null, expected a string at line 1 column 12"},
      {"{\"name\":[1]}", "invalid type: sequence, expected a string at line 1 column 8"},
      {"{\"name\":{}}", "invalid type: map, expected a string at line 1 column 8"},
      {"{\"name\":\"a\",\"on\":1}",
       "invalid type: integer `1`, expected a boolean at line 1 "
       "column 18"},
      {"{\"name\":\"a\",\"port\":70000}",
       "invalid value: integer `70000`, expected u16 at line 1 column 24"},
      {"{\"name\":\"a\",\"port\":-1}",
       "invalid value: integer `-1`, expected u16 at line 1 column 21"},
      {"{\"name\":\"a\",\"port\":1.5}",
       "invalid type: floating point `1.5`, expected u16 at line 1 column 22"},
      {"{\"name\":\"a\",\"port\":1e2}",
       "invalid type: floating point `1e2`, expected u16 at line 1 column 22"},
      {"{\"name\":\"a\",\"id\":18446744073709551616}",
       "invalid value: integer `18446744073709551616`, expected u64 at line 1 column 37"},
      {"{\"name\":\"a\",\"group\":1.0}",
       "invalid type: floating point `1.0`, expected i64 at line 1 column 23"},
      {"{\"name\":\"a\",\"on\":\"true\"}",
       "invalid type: string \"true\", expected a boolean at line 1 column 23"},
      {"{\"name\":\"a\",\"size\":true}",
       "invalid type: boolean `true`, expected f32 at line 1 "
       "column 23"},
      {"{\"name\":\"a\",\"size\":1e39}",
       "invalid value: floating point `1e39`, expected f32 at "
       "line 1 column 23"},
      {"{\"name\":\"a\",\"list\":\"x\"}",
       "invalid type: string \"x\", expected a sequence at line 1 column 22"},
      {"{\"port\":1}", "missing field `name` at line 1 column 10"},
      {"{\n  \"port\": 1\n}", "missing field `name` at line 3 column 1"},
      {"{\"name\":\"a\",\"name\":\"a\"}", "duplicate field `name` at line 1 column 19"},
      {"[]", "invalid length 0, expected struct Probe with 7 elements at line 1 column 2"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(probe_error(c.text), c.message) << c.text;
  // Numbers too large for a double as well: an integer once read as 0 into an f32; a float of
  // that size is out of range, as with 1e400.
  const std::string huge = "1" + std::string(400, '0');
  EXPECT_EQ(probe_error("{\"name\":\"a\",\"size\":" + huge + "}"),
            "invalid value: integer `" + huge + "`, expected f32 at line 1 column 420");
  EXPECT_EQ(probe_error("{\"name\":\"a\",\"size\":-" + huge + ".5}"),
            "number out of range at line 1 column 423");
}

struct Deep {
  static constexpr std::string_view kName = "Deep";
  std::string name;
  JsonValue tree;
  static constexpr JsonField json_field(std::string_view key) {
    return key == "name" ? JsonField::required : JsonField::defaulted;
  }
};
BOOST_DESCRIBE_STRUCT(Deep, (), (name, tree))

TEST(JsonReaderTest, NestingLimitCountsEveryLevelSkippedOrNot) {
  auto nest = [](std::string_view key, int levels) {
    // The record is level 1; `levels` more arrays under `key`.
    return "{\"name\":\"a\",\"" + std::string(key) + "\":" + std::string(levels, '[') +
           std::string(levels, ']') + "}";
  };
  using D = Deep;
  struct Check {
    const char* key;
    int levels;
    bool ok;
  };
  for (const auto& c : {Check{"tree", 126, true}, Check{"tree", 127, false},
                        Check{"unknown", 126, true}, Check{"unknown", 127, false}}) {
    auto result = from_json<D>(nest(c.key, c.levels));
    EXPECT_EQ(result.has_value(), c.ok) << c.key << " " << c.levels;
    if (!result) {
      EXPECT_EQ(result.error().short_text(),
                "recursion limit exceeded at line 1 column " +
                    std::to_string(19 + 127 + (c.key[0] == 'u' ? 3 : 0)));
    }
  }
}

TEST(JsonReaderTest, UnknownKeysAreSkippedWhateverTheyHold) {
  auto probe = from_json<Probe>(
      R"({"Name":"x","name":"a","extra":{"deep":[1,{"x":null},"s",-2.5e3,true]},"extra":[]})");
  ASSERT_TRUE(probe) << probe.error().short_text();
  EXPECT_EQ(probe->name, "a");
  // A malformed value under an unknown key still fails.
  EXPECT_EQ(probe_error(R"({"name":"a","extra":[1,}])"), "expected value at line 1 column 24");
}

TEST(JsonReaderTest, NumbersAtTheEdgesOfTheirTypes) {
  auto probe = from_json<Probe>(
      R"({"name":"a","id":18446744073709551615,"group":-9223372036854775808,"port":65535,)"
      R"("size":16})");
  ASSERT_TRUE(probe) << probe.error().short_text();
  EXPECT_EQ(probe->id, std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(probe->group, std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(probe->port, 65535);
  EXPECT_EQ(probe->size, 16.0f);
  EXPECT_EQ(to_json(*probe).value(),
            R"({"name":"a","port":65535,"on":false,"group":-9223372036854775808,"list":[],)"
            R"("size":16.0,"id":18446744073709551615})");
  // Tiny numbers become zero rather than failing.
  auto tiny = from_json<Probe>(R"({"name":"a","size":1e-60})");
  ASSERT_TRUE(tiny);
  EXPECT_EQ(tiny->size, 0.0f);
}

TEST(JsonReaderTest, StringEscapesAreDecoded) {
  auto probe = from_json<Probe>("{\"name\":\"\\\"\\\\\\/\\b\\f\\n\\r\\t\\u00e9\\uD83D\\uDE00\"}");
  ASSERT_TRUE(probe) << probe.error().short_text();
  EXPECT_EQ(probe->name, "\"\\/\b\f\n\r\t\xc3\xa9\xf0\x9f\x98\x80");
}

TEST(JsonReaderTest, WhiteSpaceIsOnlySpaceTabLineFeedAndReturn) {
  EXPECT_TRUE(from_json<Probe>(" \t\r\n{\"name\":\"a\"}\n\n "));
  EXPECT_EQ(probe_error("\f{\"name\":\"a\"}"), "expected value at line 1 column 1");
}

TEST(JsonReaderTest, ByteInputReadsLikeText) {
  std::string text = R"({"name":"b"})";
  std::vector<std::uint8_t> bytes(text.begin(), text.end());
  auto probe = from_json<Probe>(std::span<const std::uint8_t>(bytes));
  ASSERT_TRUE(probe);
  EXPECT_EQ(probe->name, "b");
}

TEST(JsonReaderTest, ErrorsKeepTheirBareTextAsComponent) {
  auto result = from_json<Probe>("{}");
  ASSERT_FALSE(result);
  const JsonError* error = result.error().find_component<JsonError>();
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->text, "missing field `name`");
  EXPECT_EQ(error->line, 1u);
  EXPECT_EQ(error->column, 2u);
}

}  // namespace
}  // namespace zk::base
