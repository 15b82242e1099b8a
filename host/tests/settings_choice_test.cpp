// The choice values and the account as the settings file and the control link read them.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "zk/base/json.hpp"
#include "zorvik/host/settings/account.hpp"
#include "zorvik/host/settings/choices.hpp"

namespace zorvik::settings {
namespace {

template <class T>
std::string outcome(std::string_view text) {
  auto read = zk::base::from_json<T>(text);
  return read ? std::string("(read)") : read.error().chained_text();
}

TEST(SettingsChoices, ReadingSteps) {
  struct Case {
    std::string got;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {outcome<ClipboardMode>(R"("BothWays")"), "(read)"},
      {outcome<ClipboardMode>(R"({"BothWays":null})"), "(read)"},
      {outcome<ClipboardMode>(R"(  {"Off" : null}  )"), "(read)"},
      {outcome<ClipboardMode>(R"("bothways")"),
       "unknown variant `bothways`, expected one of `Off`, `ToRemote`, `FromRemote`, `BothWays` "
       "at line 1 column 10"},
      {outcome<ClipboardMode>(R"({"bothways":null})"),
       "unknown variant `bothways`, expected one of `Off`, `ToRemote`, `FromRemote`, `BothWays` "
       "at line 1 column 12"},
      {outcome<ClipboardMode>("3"), "expected value at line 1 column 1"},
      {outcome<ClipboardMode>("true"), "expected value at line 1 column 1"},
      {outcome<ClipboardMode>("null"), "expected value at line 1 column 1"},
      {outcome<ClipboardMode>("[]"), "expected value at line 1 column 1"},
      {outcome<ClipboardMode>(""), "EOF while parsing a value at line 1 column 0"},
      {outcome<ClipboardMode>("{}"), "expected value at line 1 column 2"},
      {outcome<ClipboardMode>(R"({"Off":null,"On":null})"), "expected value at line 1 column 11"},
      {outcome<ClipboardMode>(R"({1:null})"), "key must be a string at line 1 column 2"},
      {outcome<ClipboardMode>(R"({"Off" null})"), "expected `:` at line 1 column 8"},
      {outcome<Quality>(R"({"Quality":null})"), "(read)"},
      {outcome<Quality>(R"({"Quality":true})"),
       "invalid type: boolean `true`, expected unit at line 1 column 15"},
      {outcome<Quality>(R"("quality")"),
       "unknown variant `quality`, expected one of `Speed`, `Balanced`, `Quality` at line 1 column "
       "9"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.got, c.expected);
  EXPECT_EQ(zk::base::from_json<ClipboardMode>(R"({"BothWays":null})").value(),
            ClipboardMode::BothWays);
  EXPECT_EQ(zk::base::from_json<Quality>(R"({"Quality":null})").value(), Quality::Quality);
}

TEST(SettingsChoices, AccountNullsAndDefaults) {
  const std::string head = R"({"server_url":"s","token":"t","username":"u",)";
  auto shown = zk::base::from_json<Account>(head + R"("display_name":null})");
  ASSERT_TRUE(shown);
  EXPECT_FALSE(shown->display_name);
  EXPECT_EQ(outcome<Account>(head + R"("app_policy":null})"),
            "invalid type: null, expected struct AppPolicy at line 1 column 62");
  EXPECT_EQ(outcome<Account>(head + R"("role":null})"),
            "invalid type: null, expected a string at line 1 column 56");
  EXPECT_EQ(outcome<Account>(head + R"("token":"t"})"),
            "duplicate field `token` at line 1 column 53");
}

}  // namespace
}  // namespace zorvik::settings
