#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "zk/base/base64.hpp"
#include "zorvik/host/settings/certificate_trust.hpp"
#include "zorvik/host/settings/chat_history.hpp"
#include "zorvik/host/settings/config.hpp"

namespace zorvik::settings {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSalt = "AAECAwQFBgcICQoLDA0ODw==";

Config with_policies(std::optional<AppPolicy> account, std::optional<AppPolicy> server,
                     bool enrolled = true) {
  Config config;
  if (account) config.account = Account{"https://a", "token", "user", "", "", false, {}, *account};
  if (server) {
    DevicePolicy policy;
    policy.app = *server;
    config.server = ServerLink{"https://s", "key", "dev", "123", enrolled, policy};
  }
  return config;
}

TEST(SettingsPolicy, SwitchesNeedBothSidesAndChoicesTakeTheStricter) {
  AppPolicy no_sound;
  no_sound.sound = false;
  AppPolicy no_folder;
  no_folder.chat_history_folder = false;
  no_folder.tray = false;
  auto choices = [](ClipboardPolicy clipboard, ChatHistoryPolicy chat) {
    AppPolicy policy;
    policy.clipboard = clipboard;
    policy.chat_history = chat;
    return policy;
  };
  using C = ClipboardPolicy;
  using H = ChatHistoryPolicy;
  struct Case {
    const char* name;
    Config config;
    AppPolicy expected;
  };
  AppPolicy both_off = AppPolicy{};
  both_off.sound = false;
  both_off.tray = false;
  both_off.chat_history_folder = false;
  const std::vector<Case> cases = {
      {"no sides", with_policies({}, {}), AppPolicy{}},
      {"account only", with_policies(no_sound, {}), no_sound},
      {"server only", with_policies({}, no_folder), no_folder},
      {"server not enrolled still counts", with_policies({}, no_folder, false), no_folder},
      {"switches from both sides", with_policies(no_sound, no_folder), both_off},
      {"never over always",
       with_policies(choices(C::Always, H::Always), choices(C::Never, H::Never)),
       choices(C::Never, H::Never)},
      {"always over person",
       with_policies(choices(C::Person, H::Always), choices(C::Always, H::Person)),
       choices(C::Always, H::Always)},
      {"never over person", with_policies(choices(C::Never, H::Person), {}),
       choices(C::Never, H::Person)},
      {"person on both", with_policies(AppPolicy{}, AppPolicy{}), AppPolicy{}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.config.effective_policy(), c.expected) << c.name;

  Config link_without_policy = with_policies(no_sound, {});
  link_without_policy.server = ServerLink{"https://s", "key", "dev", "123", true, std::nullopt};
  EXPECT_EQ(link_without_policy.effective_policy(), no_sound);
}

TEST(SettingsTrust, HostsAreLowerCasedReplacedAndAppended) {
  std::vector<std::pair<std::string, std::string>> registered;
  set_trust_certificate([&](std::string_view host, std::string_view sha256) {
    registered.emplace_back(host, sha256);
  });
  Config config;
  config.trusted_certs = {{"a.example", "11"}, {"zorvik.example", "22"}, {"b.example", "33"}};
  config.trust_cert("Zorvik.EXAMPLE", "ab:CD");
  config.trust_cert("ÄBC.example", "44");
  config.trust_cert("b.example", "55");
  set_trust_certificate({});

  EXPECT_EQ(config.trusted_certs, (std::vector<TrustedCert>{{"a.example", "11"},
                                                            {"zorvik.example", "ab:CD"},
                                                            {"Äbc.example", "44"},
                                                            {"b.example", "55"}}));
  EXPECT_EQ(registered,
            (std::vector<std::pair<std::string, std::string>>{
                {"zorvik.example", "ab:CD"}, {"Äbc.example", "44"}, {"b.example", "55"}}));
  // Without a registration installed, trusting only changes the record.
  config.trust_cert("c.example", "66");
  EXPECT_EQ(config.trusted_certs.back(), (TrustedCert{"c.example", "66"}));
}

TEST(SettingsChatHistory, FolderLadder) {
  const fs::path machine = "/var/lib/zorvik-support";
  const fs::path documents = "/home/ana/Documents";
  const fs::path user_data = "/home/ana/.config/zorvik-support";
  const fs::path service_data = "/var/lib/zorvik-support/host";
  AppPolicy person;
  AppPolicy no_own_folder;
  no_own_folder.chat_history_folder = false;
  AppPolicy always;
  always.chat_history = ChatHistoryPolicy::Always;
  AppPolicy never;
  never.chat_history = ChatHistoryPolicy::Never;

  Config on;
  Config off;
  off.chat_history = false;
  Config own = on;
  own.chat_history_dir = fs::path("/srv/chats");
  struct Case {
    const char* name;
    const Config& config;
    const AppPolicy& policy;
    fs::path data;
    std::optional<fs::path> documents;
    std::optional<fs::path> expected;
  };
  const std::vector<Case> cases = {
      {"switch off", off, person, user_data, documents, std::nullopt},
      {"policy never", own, never, user_data, documents, std::nullopt},
      {"policy always beats the switch", off, always, user_data, documents,
       documents / "Zorvik" / "Chats"},
      {"own folder", own, person, user_data, documents, fs::path("/srv/chats")},
      {"own folder not allowed", own, no_own_folder, user_data, documents,
       documents / "Zorvik" / "Chats"},
      {"inside the machine folder", on, person, service_data, documents, service_data / "chats"},
      {"the machine folder itself", on, person, machine, documents, machine / "chats"},
      {"machine folder written with a slash", on, person, service_data, documents,
       service_data / "chats"},
      {"a sibling of the machine folder", on, person, "/var/lib/zorvik-support2", documents,
       documents / "Zorvik" / "Chats"},
      {"no documents folder", on, person, user_data, std::nullopt, user_data / "chats"},
  };
  for (const auto& c : cases) {
    const fs::path machine_folder = std::string(c.name) == "machine folder written with a slash"
                                        ? fs::path(machine.string() + "/")
                                        : machine;
    EXPECT_EQ(chat_history_folder_in(c.config, c.policy, c.data, machine_folder, c.documents),
              c.expected)
        << c.name;
  }
}

TEST(SettingsSecrets, UnattendedPasswordIsTheTrimmedArgon2Hash) {
  Config config;
  config.password_salt = kSalt;
  ASSERT_TRUE(config.set_unattended_password("  sesame \u00A0"));
  ASSERT_TRUE(config.unattended_key);
  EXPECT_EQ(config.unattended_key->size(), 44U);
  const std::string padded = *config.unattended_key;

  ASSERT_TRUE(config.set_unattended_password("sesame"));
  EXPECT_EQ(config.unattended_key, padded);
  auto key = config.unattended_key_bytes();
  ASSERT_TRUE(key);
  const auto salt = config.password_salt_bytes();
  auto expected = zk::net::password_key("sesame", salt);
  ASSERT_TRUE(expected);
  EXPECT_TRUE(std::equal(key->span().begin(), key->span().end(), expected->span().begin()));

  Config other_salt = config;
  other_salt.password_salt = zk::base::base64_encode(std::vector<std::uint8_t>(16, 7));
  ASSERT_TRUE(other_salt.set_unattended_password("sesame"));
  EXPECT_NE(other_salt.unattended_key, padded);

  for (std::optional<std::string_view> blank :
       {std::optional<std::string_view>("  \t "), std::optional<std::string_view>(""),
        std::optional<std::string_view>()}) {
    Config cleared = config;
    ASSERT_TRUE(cleared.set_unattended_password(blank));
    EXPECT_FALSE(cleared.unattended_key);
    EXPECT_FALSE(cleared.unattended_key_bytes());
  }
}

TEST(SettingsSecrets, StoredTextsDecodeOnlyAtTheirLength) {
  Config config;
  for (std::size_t length : {31U, 33U}) {
    config.unattended_key = zk::base::base64_encode(std::vector<std::uint8_t>(length, 1));
    EXPECT_FALSE(config.unattended_key_bytes()) << length;
  }
  config.unattended_key = "not base64 at all";
  EXPECT_FALSE(config.unattended_key_bytes());

  config.password_salt = kSalt;
  std::array<std::uint8_t, 16> counting{};
  for (std::uint8_t i = 0; i < 16; ++i)
    counting[i] = i;
  EXPECT_EQ(config.password_salt_bytes(), counting);
  for (const char* damaged : {"not base64!", "AAECAwQFBgcICQoLDA0O", ""}) {
    config.password_salt = damaged;
    EXPECT_EQ(config.password_salt_bytes(), (std::array<std::uint8_t, 16>{})) << damaged;
  }
}

TEST(SettingsChatName, DisplayNameTable) {
  auto with_account = [](std::optional<std::string> display, std::string chat) {
    Config config;
    config.chat_name = std::move(chat);
    config.account = Account{"https://a", "t", "u", "", "", false, std::move(display), {}};
    return config;
  };
  Config no_account;
  no_account.chat_name = "  Bo \n";
  Config blank;
  blank.chat_name = " ";
  struct Case {
    const char* name;
    Config config;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"display name trimmed", with_account(" Ana Lee ", "Bo"), "Ana Lee"},
      {"empty display name", with_account("", "Bo"), std::nullopt},
      {"blank display name", with_account(" \u2003", "Bo"), std::nullopt},
      {"account without display name", with_account(std::nullopt, " Bo "), "Bo"},
      {"no account", no_account, "Bo"},
      {"blank chat name", blank, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.config.display_chat_name(), c.expected) << c.name;
}

}  // namespace
}  // namespace zorvik::settings
