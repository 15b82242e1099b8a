#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "zorvik/host/control/records.hpp"

namespace zorvik::host::control {
namespace {

std::string fixture(const char* name) {
  std::ifstream in(std::string(ZK_SOURCE_DIR) + "/host/tests/fixtures/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

template <class T>
std::string outcome(std::string_view text) {
  auto read = T::deserialize(text);
  return read ? std::string("(read)") : read.error().chained_text();
}

HostSettings sample_settings() {
  settings::DevicePolicy policy;
  policy.allow_leave = true;
  policy.keep_logs = true;
  policy.app.tray = false;
  policy.app.device_name = false;
  policy.app.clipboard = settings::ClipboardPolicy::Never;
  policy.app.chat_history = settings::ChatHistoryPolicy::Always;
  HostSettings s;
  s.device_name = "Reception \"front\" desk";
  s.allow_direct = true;
  s.direct_port = 21420;
  s.lan_discovery = false;
  s.hardware_encoding = true;
  s.chat_folder = std::filesystem::path("/home/zo\xC3\xAB/Chats");
  s.server = settings::ServerLink{
      "https://zorvik.example.org", "c2VydmVy", "dev-7", "123456789", true, policy};
  s.has_password = false;
  s.fingerprint = "0a1b 2c3d 4e5f 6071";
  return s;
}

const std::string kRequired =
    R"("device_name":"pc","allow_direct":true,"direct_port":21420,"lan_discovery":false,)"
    R"("hardware_encoding":false,"has_password":false,"fingerprint":"0a1b 2c3d 4e5f 6071")";
// The required keys with `direct_port` last, given as `port`.
std::string with_port(std::string_view port) {
  return R"({"device_name":"pc","allow_direct":true,"lan_discovery":false,)"
         R"("hardware_encoding":false,"has_password":false,"fingerprint":"f","direct_port":)" +
         std::string(port) + "}";
}

const std::string kTen = R"(["pc",true,21420,false,false,true,false,false,true,null)";

TEST(ControlRecords, RepliesMatchIndependentlyWrittenFixtures) {
  const Reply saved{true, "Saved", sample_settings()};
  const std::string expected = fixture("reply_with_settings.json");
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(Reply::serialize(saved), expected);
  auto back = Reply::deserialize(expected);
  ASSERT_TRUE(back) << back.error().chained_text();
  EXPECT_EQ(*back, saved);

  EXPECT_EQ(Reply::serialize(
                Reply{false, "bad settings: trailing characters at line 1 column 9", std::nullopt}),
            fixture("reply_failed.json"));
}

TEST(ControlRecords, HostSettingsDefaultsAndArrayForm) {
  auto few = HostSettings::deserialize("{" + kRequired + "}");
  ASSERT_TRUE(few) << few.error().chained_text();
  EXPECT_TRUE(few->skip_key_remaps);
  EXPECT_FALSE(few->powertoys);
  EXPECT_FALSE(few->share_clipboard);
  EXPECT_TRUE(few->chat_history);
  EXPECT_FALSE(few->chat_folder);
  EXPECT_FALSE(few->server);

  auto array = HostSettings::deserialize(kTen + R"(,null,false,"0a1b 2c3d 4e5f 6071"])");
  ASSERT_TRUE(array) << array.error().chained_text();
  EXPECT_EQ(*array, *few);
  // The array written back carries every key.
  EXPECT_EQ(HostSettings::serialize(*array),
            R"({"device_name":"pc","allow_direct":true,"direct_port":21420,"lan_discovery":false,)"
            R"("hardware_encoding":false,"skip_key_remaps":true,"powertoys":false,)"
            R"("share_clipboard":false,"chat_history":true,"chat_folder":null,"server":null,)"
            R"("has_password":false,"fingerprint":"0a1b 2c3d 4e5f 6071"})");
}

TEST(ControlRecords, ReadingTable) {
  const std::string settings_with = "{" + kRequired + ",";
  struct Case {
    std::string got;
    std::string expected;
  };
  const std::vector<Case> cases = {
      // HostSettings.
      {outcome<HostSettings>(kTen + "]"),
       "invalid length 10, expected struct HostSettings with 13 elements at line 1 column 56"},
      {outcome<HostSettings>(R"(["pc",true,21420,false,false])"),
       "invalid length 10, expected struct HostSettings with 13 elements at line 1 column 29"},
      {outcome<HostSettings>(R"(["pc",true,21420,false])"),
       "invalid length 4, expected struct HostSettings with 13 elements at line 1 column 23"},
      {outcome<HostSettings>(kTen + R"(,null,false,"f",1])"),
       "trailing characters at line 1 column 72"},
      {outcome<HostSettings>(kTen + R"(,null,false,"f",])"), "trailing comma at line 1 column 72"},
      {outcome<HostSettings>(with_port("65536")),
       "invalid value: integer `65536`, expected u16 at line 1 column 146"},
      {outcome<HostSettings>(with_port("-1")),
       "invalid value: integer `-1`, expected u16 at line 1 column 143"},
      {outcome<HostSettings>(with_port("0")), "(read)"},
      {outcome<HostSettings>(with_port("80.0")),
       "invalid type: floating point `80.0`, expected u16 at line 1 column 145"},
      {outcome<HostSettings>(settings_with + R"("direct_port":0})"),
       "duplicate field `direct_port` at line 1 column 179"},
      {outcome<HostSettings>(R"({"device_name":"pc","device_name":"pc"})"),
       "duplicate field `device_name` at line 1 column 34"},
      {outcome<HostSettings>(R"({"Device_name":"pc","allow_direct":true,"direct_port":0,)"
                             R"("lan_discovery":false,"hardware_encoding":false,)"
                             R"("has_password":false,"fingerprint":"f"})"),
       "missing field `device_name` at line 1 column 143"},
      {outcome<HostSettings>("{" + kRequired + R"(,"x":1,"x":[{}]})"), "(read)"},
      {outcome<HostSettings>("{" + kRequired + "}\n\n"), "(read)"},
      {outcome<HostSettings>("{" + kRequired + "} {}"), "trailing characters at line 1 column 167"},
      {outcome<HostSettings>(settings_with + R"("chat_folder":5})"),
       "invalid type: integer `5`, expected path string at line 1 column 180"},
      {outcome<HostSettings>(settings_with + R"("server":{"url":"u"}})"),
       "missing field `server_key` at line 1 column 185"},
      {outcome<HostSettings>(R"("pc")"),
       "invalid type: string \"pc\", expected struct HostSettings at line 1 column 4"},
      // Reply.
      {outcome<Reply>(R"({"ok":true,"message":""})"), "(read)"},
      {outcome<Reply>(R"({"ok":true,"message":"","settings":null})"), "(read)"},
      {outcome<Reply>(R"([true,""])"),
       "invalid length 2, expected struct Reply with 3 elements at line 1 column 9"},
      {outcome<Reply>(R"([true,"",null])"), "(read)"},
      {outcome<Reply>(R"({"ok":true})"), "missing field `message` at line 1 column 11"},
      {outcome<Reply>(R"({"ok":"yes","message":""})"),
       "invalid type: string \"yes\", expected a boolean at line 1 column 11"},
      // BarChat.
      {outcome<BarChat>(R"({"session":7,"text":"hi"})"), "(read)"},
      {outcome<BarChat>(R"([7])"),
       "invalid length 1, expected struct BarChat with 2 elements at line 1 column 3"},
      {outcome<BarChat>(R"({"session":1.0,"text":"hi"})"),
       "invalid type: floating point `1.0`, expected u64 at line 1 column 14"},
      {outcome<BarChat>(R"({"session":18446744073709551616,"text":"hi"})"),
       "invalid value: integer `18446744073709551616`, expected u64 at line 1 column 31"},
      {outcome<BarChat>(R"({"session":1,"text":"a)"
                        "\x01"
                        R"("})"),
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 23"},
      // BarPicture.
      {outcome<BarPicture>(R"({"name":"a.png","data":"iVBO"})"), "(read)"},
      {outcome<BarPicture>(R"(["a.png","iVBO"])"),
       "invalid type: string \"a.png\", expected u64 at line 1 column 8"},
      {outcome<BarPicture>(R"([null,"a.png"])"),
       "invalid length 2, expected struct BarPicture with 3 elements at line 1 column 14"},
      {outcome<BarPicture>(R"([null,"a.png","iVBO"])"), "(read)"},
      {outcome<BarPicture>("null"),
       "invalid type: null, expected struct BarPicture at line 1 column 4"},
      // AddToAccount.
      {outcome<AddToAccount>(R"({"account":{"server_url":"s","token":"t","username":"u"},)"
                             R"("group_id":-5})"),
       "(read)"},
      {outcome<AddToAccount>(R"({"account":{"server_url":"s","token":"t","username":"u"},)"
                             R"("group_id":1.0})"),
       "invalid type: floating point `1.0`, expected i64 at line 1 column 71"},
      {outcome<AddToAccount>(R"({"account":{"server_url":"s","username":"u"}})"),
       "missing field `token` at line 1 column 44"},
      {outcome<AddToAccount>(R"({"group_id":1})"), "missing field `account` at line 1 column 14"},
      {outcome<AddToAccount>(R"([{"server_url":"s","token":"t","username":"u"}])"),
       "invalid length 1, expected struct AddToAccount with 2 elements at line 1 column 47"},
      {outcome<AddToAccount>(R"({"account":{"server_url":"s","token":"t","username":"u",)"
                             R"("app_policy":null}})"),
       "invalid type: null, expected struct AppPolicy at line 1 column 73"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.got, c.expected);
}

TEST(ControlRecords, RecordsKeepWhatTheyRead) {
  auto group = AddToAccount::deserialize(
      R"({"account":{"server_url":"s","token":"t","username":"u"},"group_id":-5})");
  ASSERT_TRUE(group);
  EXPECT_EQ(group->group_id, -5);
  EXPECT_EQ(group->account.username, "u");
  auto no_group =
      AddToAccount::deserialize(R"([{"server_url":"s","token":"t","username":"u"},null])");
  ASSERT_TRUE(no_group);
  EXPECT_FALSE(no_group->group_id);

  auto port = HostSettings::deserialize(with_port("0"));
  ASSERT_TRUE(port) << port.error().chained_text();
  EXPECT_EQ(port->direct_port, 0);

  auto none = BarPicture::deserialize_answer("null");
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  auto picture = BarPicture::deserialize_answer(R"({"name":"a.png","data":"iVBO","session":3})");
  ASSERT_TRUE(picture && *picture);
  EXPECT_EQ(**picture, (BarPicture{3, "a.png", "iVBO"}));
  EXPECT_EQ(BarPicture::serialize(std::nullopt), "null");
  EXPECT_EQ(BarPicture::serialize(BarPicture{std::nullopt, "a.png", "iVBO"}),
            R"({"session":null,"name":"a.png","data":"iVBO"})");
  EXPECT_EQ(BarChat::serialize(BarChat{18446744073709551615ULL, "line\none"}),
            R"({"session":18446744073709551615,"text":"line\none"})");
}

TEST(ControlRecords, FolderWithoutUtf8FormIsWrittenWithReplacementCharacters) {
  HostSettings s = sample_settings();
  s.chat_folder = std::filesystem::path(
      "/home/a\xFF"
      "b/Chats");
  const std::string text = Reply::serialize(Reply{true, "", s});
  EXPECT_NE(text.find("\"chat_folder\":\"/home/a\xEF\xBF\xBD"
                      "b/Chats\""),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find('\n'), std::string::npos);
  EXPECT_TRUE(Reply::deserialize(text));
}

}  // namespace
}  // namespace zorvik::host::control
