#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "zorvik/host/settings/config.hpp"
#include "zorvik/host/settings/host_name.hpp"

namespace zorvik::settings {
namespace {

std::string fixture(const char* name) {
  std::ifstream in(std::string(ZK_SOURCE_DIR) + "/host/tests/fixtures/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

constexpr const char* kKeys =
    R"({"identity_secret":"AQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQE=",)"
    R"("noise_secret":"AgICAgICAgICAgICAgICAgICAgICAgICAgICAgICAgI=",)"
    R"("noise_public":"AwMDAwMDAwMDAwMDAwMDAwMDAwMDAwMDAwMDAwMDAwM="})";
constexpr const char* kSalt = "AAECAwQFBgcICQoLDA0ODw==";

Config fixed_fresh() {
  Config config;
  config.device_name = "test-pc";
  config.keys.identity_secret = "AQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQE=";
  config.keys.noise_secret = "AgICAgICAgICAgICAgICAgICAgICAgICAgICAgICAgI=";
  config.keys.noise_public = "AwMDAwMDAwMDAwMDAwMDAwMDAwMDAwMDAwMDAwMDAwM=";
  config.password_salt = kSalt;
  return config;
}

// An object holding the two required keys and then `rest` (which starts with a comma or is
// empty).
std::string minimal(const std::string& rest = "") {
  return std::string(R"({"keys":)") + kKeys + R"(,"password_salt":")" + kSalt + "\"" + rest + "}";
}

std::string message_of(const zk::Result<Config>& read) {
  return read ? std::string("(read)") : read.error().chained_text();
}

TEST(ConfigFile, FreshRecordIsWrittenExactlyAndRoundTrips) {
  const std::string expected = fixture("config_fresh.json");
  ASSERT_FALSE(expected.empty());
  auto text = Config::serialize(fixed_fresh());
  ASSERT_TRUE(text) << text.error().chained_text();
  EXPECT_EQ(*text, expected);

  auto back = Config::deserialize(*text);
  ASSERT_TRUE(back) << back.error().chained_text();
  EXPECT_EQ(*back, fixed_fresh());
  auto again = Config::serialize(*back);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, expected);
}

TEST(ConfigFile, FullRecordWithNestedRecordsRoundTripsByteExact) {
  const std::string expected = fixture("config_full.json");
  auto read = Config::deserialize(expected);
  ASSERT_TRUE(read) << read.error().chained_text();
  ASSERT_TRUE(read->server && read->server->policy);
  EXPECT_EQ(read->server->policy->app.clipboard, ClipboardPolicy::Never);
  EXPECT_EQ(read->server->policy->app.chat_history, ChatHistoryPolicy::Always);
  ASSERT_TRUE(read->account);
  EXPECT_EQ(read->account->token, "tok\"en\\");
  EXPECT_EQ(read->account->account_name, "Ærø Ltd");
  EXPECT_EQ(read->quality, Quality::Speed);
  EXPECT_EQ(read->clipboard_mode, ClipboardMode::ToRemote);
  EXPECT_EQ(read->chat_text_size, 17.5F);
  EXPECT_EQ(read->last_displays.at("22A44B32X60Z").name, "HDMI-1");
  auto written = Config::serialize(*read);
  ASSERT_TRUE(written);
  EXPECT_EQ(*written, expected);
}

TEST(ConfigFile, OnlyRequiredKeysGiveTheDefaults) {
  auto read = Config::deserialize(minimal());
  ASSERT_TRUE(read) << message_of(read);
  Config expected = fixed_fresh();
  expected.device_name = default_device_name();
  EXPECT_EQ(*read, expected);
}

struct ReadCase {
  const char* name;
  std::string text;
  // Empty: the text reads; otherwise the start of the error message.
  std::string error;
};

std::string array_of(std::size_t count) {
  // The fresh record's values in declaration order, then extras.
  std::vector<std::string> values = {"\"pc\"", kKeys,          std::string("\"") + kSalt + "\"",
                                     "null",   "true",         "21420",
                                     "true",   "null",         "null",
                                     "[]",     "\"Balanced\"", "null",
                                     "true",   "true",         "\"\"",
                                     "true",   "16.0",         "true",
                                     "null",   "false",        "null",
                                     "null",   "false",        "true",
                                     "true",   "true",         "false",
                                     "true",   "true",         "\"BothWays\"",
                                     "false",  "true",         "96000",
                                     "{}",     "[]",           "[]"};
  std::string text = "[";
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) text += ",";
    text += i < values.size() ? values[i] : "1";
  }
  return text + "]";
}

TEST(ConfigFile, ReadingTable) {
  const std::vector<ReadCase> cases = {
      {"empty object", "{}", "missing field `keys`"},
      {"keys alone", std::string(R"({"keys":)") + kKeys + "}", "missing field `password_salt`"},
      {"salt alone", std::string(R"({"password_salt":")") + kSalt + "\"}", "missing field `keys`"},
      {"array of 1", array_of(1), "invalid length 1, expected struct Config with 36 elements"},
      {"array of 2", array_of(2), "invalid length 2, expected struct Config with 36 elements"},
      {"array of 3", array_of(3), ""},
      {"array of 36", array_of(36), ""},
      {"array of 37", array_of(37), "trailing characters"},
      {"string document", "\"config\"", "invalid type: string \"config\", expected struct Config"},
      {"number document", "5", "invalid type: integer `5`, expected struct Config"},
      {"bool document", "true", "invalid type: boolean `true`, expected struct Config"},
      {"null document", "null", "invalid type: null, expected struct Config"},
      {"port 65535", minimal(R"(,"direct_port":65535)"), ""},
      {"port 65536", minimal(R"(,"direct_port":65536)"),
       "invalid value: integer `65536`, expected u16"},
      {"port -1", minimal(R"(,"direct_port":-1)"), "invalid value: integer `-1`, expected u16"},
      {"port 1.5", minimal(R"(,"direct_port":1.5)"), "invalid type: floating point `1.5`"},
      {"quality lower case", minimal(R"(,"quality":"quality")"),
       "unknown variant `quality`, expected one of `Speed`, `Balanced`, `Quality`"},
      {"quality as member", minimal(R"(,"quality":{"Quality":null})"), ""},
      {"quality as member with value", minimal(R"(,"quality":{"Quality":1})"), "invalid type"},
      {"quality as number", minimal(R"(,"quality":2)"), "expected value"},
      {"duplicate null key", minimal(R"(,"dark_mode":null,"dark_mode":null)"),
       "duplicate field `dark_mode`"},
      {"duplicate required key", minimal(std::string(R"(,"keys":)") + kKeys),
       "duplicate field `keys`"},
      {"duplicate inside last_displays",
       minimal(R"(,"last_displays":{"A":{"index":0,"name":"x"},"A":{"index":2,"name":"y"}})"), ""},
      {"wrong-case key is skipped", minimal(R"(,"Device_name":[1,{"a":2}])"), ""},
      {"trailing white space", minimal() + " \n\t\r", ""},
      {"trailing text", minimal() + " x", "trailing characters"},
      {"byte-order mark", "\xEF\xBB\xBF" + minimal(), "expected value at line 1 column 1"},
      {"chat text size beyond f32", minimal(R"(,"chat_text_size":1e39)"), "invalid value"},
      {"chat text size null", minimal(R"(,"chat_text_size":null)"), "invalid type: null"},
  };
  for (const auto& c : cases) {
    auto read = Config::deserialize(c.text);
    if (c.error.empty()) {
      EXPECT_TRUE(read) << c.name << ": " << message_of(read);
    } else {
      EXPECT_FALSE(read) << c.name;
      EXPECT_EQ(message_of(read).rfind(c.error, 0), 0U)
          << c.name << ": " << message_of(read) << " does not start with " << c.error;
      if (!read) {
        EXPECT_NE(message_of(read).find(" at line "), std::string::npos) << c.name;
      }
    }
  }
}

TEST(ConfigFile, NullIsAcceptedOnlyForTheSevenOptionalKeys) {
  const std::vector<std::string> optional = {"unattended_key", "server",           "account",
                                             "dark_mode",      "chat_history_dir", "screenshot_dir",
                                             "recording_dir"};
  const std::vector<std::string> others = {"device_name",
                                           "unattended_key",
                                           "allow_direct",
                                           "direct_port",
                                           "lan_discovery",
                                           "server",
                                           "account",
                                           "recent",
                                           "quality",
                                           "dark_mode",
                                           "single_key_presses",
                                           "hold_long_presses",
                                           "chat_name",
                                           "chat_sound",
                                           "chat_text_size",
                                           "chat_history",
                                           "chat_history_dir",
                                           "keep_ended_sessions",
                                           "screenshot_dir",
                                           "recording_dir",
                                           "show_session_stats",
                                           "hide_when_connected",
                                           "floating_toolbar",
                                           "keep_in_tray",
                                           "allow_60fps",
                                           "hardware_encoding",
                                           "skip_key_remaps",
                                           "clipboard_mode",
                                           "share_clipboard",
                                           "remote_audio",
                                           "audio_bitrate",
                                           "last_displays",
                                           "trusted_certs",
                                           "macros"};
  std::size_t accepted = 0;
  for (const auto& name : others) {
    auto read = Config::deserialize(minimal(",\"" + name + "\":null"));
    const bool is_optional = std::find(optional.begin(), optional.end(), name) != optional.end();
    EXPECT_EQ(bool(read), is_optional) << name << ": " << message_of(read);
    // Enums refuse it as a value of no enum form at all.
    if (!read) {
      const std::string message = message_of(read);
      EXPECT_TRUE(message.rfind("invalid type: null", 0) == 0 ||
                  message.rfind("expected value", 0) == 0)
          << name << ": " << message;
    }
    if (read) ++accepted;
  }
  EXPECT_EQ(accepted, optional.size());
}

TEST(ConfigFile, ValuesReadAsTheTableSays) {
  auto read = Config::deserialize(minimal(
      R"(,"chat_text_size":16,"dark_mode":null,"last_displays":{"A":{"index":0,"name":"x"},)"
      R"("A":{"index":2,"name":"y"}},"newer_program_key":{"deep":[1,2,3]})"));
  ASSERT_TRUE(read) << message_of(read);
  EXPECT_EQ(read->chat_text_size, 16.0F);
  EXPECT_FALSE(read->dark_mode);
  ASSERT_EQ(read->last_displays.size(), 1U);
  EXPECT_EQ(read->last_displays.at("A"), (RememberedDisplay{2, "y"}));

  auto written = Config::serialize(*read);
  ASSERT_TRUE(written);
  EXPECT_NE(written->find("\"chat_text_size\": 16.0,"), std::string::npos);
  EXPECT_NE(written->find("\"dark_mode\": null,"), std::string::npos);
  EXPECT_EQ(written->find("newer_program_key"), std::string::npos);
}

TEST(ConfigFile, ChatTextSizeThatIsNotFiniteIsWrittenAsTheDefault) {
  for (float size :
       {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
        -std::numeric_limits<float>::infinity()}) {
    Config config = fixed_fresh();
    config.chat_text_size = size;
    auto text = Config::serialize(config);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, fixture("config_fresh.json"));
    auto back = Config::deserialize(*text);
    ASSERT_TRUE(back) << message_of(back);
    EXPECT_EQ(back->chat_text_size, kDefaultChatTextSize);
  }
}

TEST(ConfigFile, PathWithoutUtf8FormCannotBeWritten) {
  Config config = fixed_fresh();
  config.screenshot_dir = std::filesystem::path("/tmp/\xFF\xFEshots");
  auto text = Config::serialize(config);
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().chained_text(), "path contains invalid UTF-8 characters");
}

TEST(DeviceName, HostNameIsCutAtItsFirstDot) {
  const std::vector<std::pair<std::optional<std::string_view>, std::string>> cases = {
      {"workstation.example.com", "workstation"},
      {"plain", "plain"},
      {"zorvik-pc.", "zorvik-pc"},
      {"ünïcode.local", "ünïcode"},
      {".hidden", "unknown"},
      {"", "unknown"},
      {"bad\xFF.name", "unknown"},
      {"\xED\xA0\x80", "unknown"},
      {std::nullopt, "unknown"},
  };
  for (const auto& [host, expected] : cases) {
    EXPECT_EQ(device_name_from_host_name(host), expected) << (host ? *host : "(none)");
  }
  const std::string own = default_device_name();
  EXPECT_FALSE(own.empty());
  EXPECT_EQ(own.find('.'), std::string::npos);
}

}  // namespace
}  // namespace zorvik::settings
