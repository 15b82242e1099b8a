#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "zk/base/json.hpp"
#include "zorvik/host/settings/account.hpp"
#include "zorvik/host/settings/device_keys.hpp"
#include "zorvik/host/settings/local_records.hpp"
#include "zorvik/host/settings/policy.hpp"
#include "zorvik/host/settings/server_link.hpp"

namespace zorvik::settings {
namespace {

template <class T>
std::string error_of(std::string_view text) {
  auto read = zk::base::from_json<T>(text);
  return read ? std::string("(read)") : read.error().chained_text();
}

// The error text without its position.
template <class T>
std::string bare_error_of(std::string_view text) {
  std::string message = error_of<T>(text);
  return message.substr(0, message.find(" at line "));
}

TEST(SettingsRecords, PoliciesDefaultEveryField) {
  for (const char* text : {"{}", "[]", R"({"app":{}})", R"({"app":[]})"}) {
    auto read = zk::base::from_json<DevicePolicy>(text);
    ASSERT_TRUE(read) << text;
    EXPECT_EQ(*read, DevicePolicy{}) << text;
  }
  const DevicePolicy defaults;
  EXPECT_FALSE(defaults.allow_password);
  EXPECT_FALSE(defaults.allow_leave);
  EXPECT_TRUE(defaults.allow_files);
  EXPECT_FALSE(defaults.keep_logs);
  EXPECT_EQ(defaults.app.clipboard, ClipboardPolicy::Person);
  EXPECT_EQ(defaults.app.chat_history, ChatHistoryPolicy::Person);
  EXPECT_TRUE(defaults.app.chat_history_folder && defaults.app.personal_password);

  EXPECT_EQ(bare_error_of<DevicePolicy>(R"({"app":null})"),
            "invalid type: null, expected struct AppPolicy");
}

TEST(SettingsRecords, PolicyChoicesUseLowerCaseNames) {
  auto as_string = zk::base::from_json<AppPolicy>(R"({"clipboard":"always"})");
  auto as_member = zk::base::from_json<AppPolicy>(R"({"clipboard":{"always":null}})");
  ASSERT_TRUE(as_string && as_member);
  EXPECT_EQ(as_string->clipboard, ClipboardPolicy::Always);
  EXPECT_EQ(*as_string, *as_member);

  EXPECT_EQ(bare_error_of<AppPolicy>(R"({"clipboard":"Always"})"),
            "unknown variant `Always`, expected one of `person`, `always`, `never`");
  EXPECT_EQ(bare_error_of<AppPolicy>(R"({"chat_history":"sometimes"})"),
            "unknown variant `sometimes`, expected one of `person`, `always`, `never`");
  EXPECT_NE(error_of<AppPolicy>(R"({"clipboard":{"always":true}})"), "(read)");

  AppPolicy policy;
  policy.chat_history = ChatHistoryPolicy::Never;
  auto text = zk::base::to_json(policy);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text,
            R"({"chat_name":true,"session_window":true,"sound":true,"tray":true,"direct":true,)"
            R"("device_name":true,"personal_password":true,"clipboard":"person",)"
            R"("chat_history":"never","chat_history_folder":true})");
}

TEST(SettingsRecords, PolicyLogForm) {
  EXPECT_EQ(log_form(DevicePolicy{}),
            "DevicePolicy { allow_password: false, allow_leave: false, allow_files: true, app: "
            "AppPolicy { chat_name: true, session_window: true, sound: true, tray: true, direct: "
            "true, device_name: true, personal_password: true, clipboard: Person, chat_history: "
            "Person, chat_history_folder: true }, keep_logs: false }");
  DevicePolicy strict;
  strict.app.clipboard = ClipboardPolicy::Never;
  strict.app.chat_history = ChatHistoryPolicy::Always;
  const std::string line = fmt::format("the server changed what this computer may do: {}", strict);
  EXPECT_NE(line.find("clipboard: Never, chat_history: Always,"), std::string::npos) << line;
  EXPECT_EQ(fmt::format("{}", ClipboardPolicy::Person), "Person");
}

TEST(SettingsRecords, ServerLinkPolicyMayBeLeftOut) {
  const std::string head = R"("url":"https://s","server_key":"k","device_id":"d","numeric_id":"n")";
  for (const std::string& text : std::vector<std::string>{
           "{" + head + R"(,"enrolled":true})", "{" + head + R"(,"enrolled":true,"policy":null})",
           std::string(R"(["https://s","k","d","n",true])")}) {
    auto read = zk::base::from_json<ServerLink>(text);
    ASSERT_TRUE(read) << text << ": " << error_of<ServerLink>(text);
    EXPECT_FALSE(read->policy);
    auto written = zk::base::to_json(*read);
    ASSERT_TRUE(written);
    EXPECT_EQ(*written, "{" + head + R"(,"enrolled":true,"policy":null})");
  }
  EXPECT_EQ(bare_error_of<ServerLink>(R"(["https://s","k","d","n"])"),
            "invalid length 4, expected struct ServerLink with 6 elements");
  EXPECT_EQ(bare_error_of<ServerLink>(R"({"server_key":"k","device_id":"d","numeric_id":"n"})"),
            "missing field `url`");
}

TEST(SettingsRecords, AccountNeedsItsFirstThreeFields) {
  auto read =
      zk::base::from_json<Account>(R"({"server_url":"https://s","token":"t","username":"u"})");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->role, "");
  EXPECT_EQ(read->account_name, "");
  EXPECT_FALSE(read->personal);
  EXPECT_FALSE(read->display_name);
  EXPECT_EQ(read->app_policy, AppPolicy{});
  auto array = zk::base::from_json<Account>(R"(["https://s","t","u"])");
  ASSERT_TRUE(array);
  EXPECT_EQ(*array, *read);

  EXPECT_EQ(bare_error_of<Account>(R"({"server_url":"https://s","username":"u"})"),
            "missing field `token`");
  EXPECT_EQ(bare_error_of<Account>(R"(["https://s","t"])"),
            "invalid length 2, expected struct Account with 8 elements");
}

TEST(SettingsRecords, SmallRecordsTable) {
  struct Case {
    std::string got;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {bare_error_of<RememberedDisplay>(R"({"index":-1,"name":"a"})"),
       "invalid value: integer `-1`, expected u32"},
      {bare_error_of<RememberedDisplay>(R"({"index":4294967296,"name":"a"})"),
       "invalid value: integer `4294967296`, expected u32"},
      {error_of<RememberedDisplay>(R"({"index":0,"name":"a"})"), "(read)"},
      {bare_error_of<TrustedCert>(R"(["host"])"),
       "invalid length 1, expected struct TrustedCert with 2 elements"},
      {bare_error_of<DeviceKeys>(R"({"identity_secret":"a","noise_secret":"b"})"),
       "missing field `noise_public`"},
      {bare_error_of<DeviceKeys>(R"(["a","b"])"),
       "invalid length 2, expected struct DeviceKeys with 3 elements"},
      {bare_error_of<DeviceKeys>("7"), "invalid type: integer `7`, expected struct DeviceKeys"},
      {bare_error_of<MacroDef>(R"({"id":"1","name":"n"})"), "missing field `message`"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.got, c.expected);
}

TEST(SettingsRecords, UnknownKeysAreDroppedOnTheNextWrite) {
  auto macro = zk::base::from_json<MacroDef>(
      R"({"extra":{"x":[1]},"message":"hi|||enter|||","name":"Hi","id":"1700000000000"})");
  ASSERT_TRUE(macro);
  EXPECT_EQ(*zk::base::to_json(*macro),
            R"({"id":"1700000000000","name":"Hi","message":"hi|||enter|||"})");

  auto keys = zk::base::from_json<DeviceKeys>(
      R"({"noise_public":"c","identity_secret":"a","noise_secret":"b","later":1})");
  ASSERT_TRUE(keys);
  EXPECT_EQ(*zk::base::to_json(*keys),
            R"({"identity_secret":"a","noise_secret":"b","noise_public":"c"})");
}

TEST(SettingsRecords, MacroFileIsAPrettyList) {
  std::vector<MacroDef> macros;
  EXPECT_EQ(*zk::base::to_json(macros, zk::base::JsonStyle::pretty), "[]");
  macros.push_back(MacroDef{"1", "A", "a"});
  EXPECT_EQ(*zk::base::to_json(macros, zk::base::JsonStyle::pretty),
            "[\n  {\n    \"id\": \"1\",\n    \"name\": \"A\",\n    \"message\": \"a\"\n  }\n]");
}

}  // namespace
}  // namespace zorvik::settings
