// Reading a request line of the control service, and the numbers and splits of its arguments.
#include <gtest/gtest.h>

#include "zorvik/host/control/request_line.hpp"

namespace zorvik::host::control {
namespace {

TEST(ControlRequestLine, TrimmedThenSplitAtTheFirstSpace) {
  struct Case {
    std::string_view line;
    bool ended;
    std::string_view command;
    std::string_view argument;
  };
  const Case cases[] = {
      {"bar", true, "bar", ""},
      {"bar\r", true, "bar", ""},
      {"bar\r", false, "bar", ""},  // the CR is white space at the end anyway
      {"  bar  ", true, "bar", ""},
      {"\xC2\xA0"
       "bar\xE2\x80\x83",
       true, "bar", ""},
      {"BAR", true, "BAR", ""},
      {"", true, "", ""},
      {" \t ", true, "", ""},
      {"disconnect  7", true, "disconnect", " 7"},
      {"chat 1 two  words ", true, "chat", "1 two  words"},
      {"bar-control\t1 on", true, "bar-control\t1", "on"},
      {"trust h\xC2\xA0x y", true, "trust", "h\xC2\xA0x y"},
      {"a\rb", true, "a\rb", ""},
  };
  for (const auto& c : cases) {
    const auto request = parse_request_line(c.line, c.ended);
    ASSERT_TRUE(request) << c.line;
    EXPECT_EQ(request->command, c.command) << c.line;
    EXPECT_EQ(request->argument, c.argument) << c.line;
  }
  for (std::string_view bad : {"bar\xFF", "\xC3", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xC0\xAF"}) {
    EXPECT_FALSE(parse_request_line(bad, true)) << bad;
  }
}

TEST(ControlRequestLine, NumbersTakeOnePlusAndNothingElse) {
  const std::pair<std::string_view, std::optional<std::uint64_t>> cases[] = {
      {"7", 7},
      {"+7", 7},
      {"007", 7},
      {"18446744073709551615", 18446744073709551615ULL},
      {"+18446744073709551615", 18446744073709551615ULL},
      {"18446744073709551616", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"++7", std::nullopt},
      {"-7", std::nullopt},
      {"-0", std::nullopt},
      {" 7", std::nullopt},
      {"7 ", std::nullopt},
      {"7x", std::nullopt},
      {"0x7", std::nullopt},
      {"\xD9\xA7", std::nullopt},  // an Arabic-Indic seven
  };
  for (const auto& [text, value] : cases) {
    EXPECT_EQ(parse_u64(text), value) << text;
  }
  EXPECT_EQ(parse_u32("4294967295"), 4294967295u);
  EXPECT_EQ(parse_u32("+4294967295"), 4294967295u);
  EXPECT_EQ(parse_u32("4294967296"), std::nullopt);
  EXPECT_EQ(parse_u32("+"), std::nullopt);
}

TEST(ControlRequestLine, SplitAtTheFirstSpaceOnly) {
  using Split = std::optional<std::pair<std::string_view, std::string_view>>;
  EXPECT_EQ(split_at_space("7 on"), (Split{{"7", "on"}}));
  EXPECT_EQ(split_at_space("7  on"), (Split{{"7", " on"}}));
  EXPECT_EQ(split_at_space(" 7"), (Split{{"", "7"}}));
  EXPECT_EQ(split_at_space("7 "), (Split{{"7", ""}}));
  EXPECT_EQ(split_at_space("7\ton"), std::nullopt);
  EXPECT_EQ(split_at_space("7\xC2\xA0on"), std::nullopt);
  EXPECT_EQ(split_at_space(""), std::nullopt);
}

}  // namespace
}  // namespace zorvik::host::control
