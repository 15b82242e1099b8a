// The host settings view and the commands that change the settings: what the organisation's
// policy keeps, the exact replies, what reaches config.json, and that no change is lost when
// commands meet.
#include <gtest/gtest.h>

#include "control_test_support.hpp"
#include "log_capture.hpp"
#include "zk/base/base64.hpp"
#include "zk/net/digest.hpp"
#include "zk/testsupport/eventually.hpp"
#include "zorvik/host/control/policy_gates.hpp"

namespace zorvik::host::control::testing {
namespace {

settings::DevicePolicy strict_policy() {
  settings::DevicePolicy policy;
  policy.allow_password = false;
  policy.allow_leave = false;
  policy.app.device_name = false;
  policy.app.direct = false;
  policy.app.chat_history = settings::ChatHistoryPolicy::Always;
  return policy;
}

settings::Config linked_config(std::optional<settings::DevicePolicy> policy) {
  settings::Config config = control_config();
  config.server = adhoc_link("https://before.example.org");
  config.server->policy = std::move(policy);
  return config;
}

// The folder of config.json made unwritable for as long as this lives, even for root: a file
// stands where the folder was.
class FolderGone {
 public:
  explicit FolderGone(const std::filesystem::path& folder)
      : folder_(folder), away_(folder.string() + ".away") {
    std::filesystem::rename(folder_, away_);
    std::ofstream(folder_) << "not a folder";
  }
  ~FolderGone() {
    std::filesystem::remove(folder_);
    std::filesystem::rename(away_, folder_);
  }

 private:
  std::filesystem::path folder_;
  std::filesystem::path away_;
};

std::string view_of(const settings::Config& config,
                    const std::function<void(HostSettings&)>& change) {
  HostSettings view = HostSettings::from_config(config);
  change(view);
  return HostSettings::serialize(view);
}

TEST(HostSettingsView, FilledFromTheSettings) {
  settings::Config config = linked_config(strict_policy());
  config.allow_direct = true;
  config.lan_discovery = true;
  config.hardware_encoding = true;
  config.skip_key_remaps = false;
  config.share_clipboard = true;
  config.chat_history = true;
  ASSERT_TRUE(config.set_unattended_password("long enough"));
  const HostSettings view = HostSettings::from_config(config);
  EXPECT_EQ(view.device_name, "test-pc");
  EXPECT_TRUE(view.allow_direct);
  EXPECT_EQ(view.direct_port, 21420);
  EXPECT_TRUE(view.lan_discovery);
  EXPECT_TRUE(view.hardware_encoding);
  EXPECT_FALSE(view.skip_key_remaps);
  EXPECT_FALSE(view.powertoys);
  EXPECT_TRUE(view.share_clipboard);
  EXPECT_TRUE(view.chat_history);
  EXPECT_EQ(view.chat_folder, std::nullopt);
  EXPECT_EQ(view.server, config.server);
  EXPECT_TRUE(view.has_password);
  const auto key = zk::base::decode_base64(config.keys.noise_public).value();
  EXPECT_EQ(view.fingerprint, zk::net::short_fingerprint(key));

  // A key that does not decode is fingerprinted as no bytes at all.
  config.keys.noise_public = "not base64!";
  config.unattended_key.reset();
  const HostSettings broken = HostSettings::from_config(config);
  EXPECT_EQ(broken.fingerprint, zk::net::short_fingerprint({}));
  EXPECT_FALSE(broken.has_password);
}

TEST(HostSettingsView, WrittenBackWhereThePolicyLetsIt) {
  struct Case {
    std::string_view what;
    std::optional<settings::DevicePolicy> policy;
    std::string name;
    std::uint16_t port;
    std::string want_name;
    std::uint16_t want_port;
    bool direct_changes;
    bool history_changes;
  };
  settings::DevicePolicy names_only = strict_policy();
  names_only.app.device_name = true;
  names_only.app.chat_history = settings::ChatHistoryPolicy::Person;
  settings::DevicePolicy never = strict_policy();
  never.app.chat_history = settings::ChatHistoryPolicy::Never;
  settings::DevicePolicy open = strict_policy();
  open.app.direct = true;
  const Case cases[] = {
      {"no policy", std::nullopt, "  desk  ", 4000, "desk", 4000, true, true},
      {"no policy, blank name and port 0", std::nullopt, " \xC2\xA0\t", 0, "test-pc", 21420, true,
       true},
      {"everything fixed", strict_policy(), "desk", 4000, "test-pc", 21420, false, false},
      {"the name free", names_only, "desk", 4000, "desk", 21420, false, true},
      {"history never", never, "desk", 4000, "test-pc", 21420, false, false},
      {"direct free", open, "", 0, "test-pc", 21420, true, false},
  };
  for (const auto& c : cases) {
    settings::Config config = linked_config(c.policy);
    const settings::Config before = config;
    HostSettings view = HostSettings::from_config(config);
    view.device_name = c.name;
    view.direct_port = c.port;
    view.allow_direct = true;
    view.lan_discovery = true;
    view.hardware_encoding = true;
    view.skip_key_remaps = false;
    view.share_clipboard = true;
    view.chat_history = true;
    // Shown only: never written back.
    view.powertoys = true;
    view.chat_folder = "/elsewhere";
    view.server.reset();
    view.has_password = true;
    view.fingerprint = "ffff";
    view.apply_to_config(config);

    EXPECT_EQ(config.device_name, c.want_name) << c.what;
    EXPECT_EQ(config.direct_port, c.want_port) << c.what;
    EXPECT_EQ(config.allow_direct, c.direct_changes) << c.what;
    EXPECT_EQ(config.lan_discovery, c.direct_changes) << c.what;
    EXPECT_EQ(config.chat_history, c.history_changes) << c.what;
    // Always the view's.
    EXPECT_TRUE(config.hardware_encoding) << c.what;
    EXPECT_FALSE(config.skip_key_remaps) << c.what;
    EXPECT_TRUE(config.share_clipboard) << c.what;
    EXPECT_EQ(config.server, before.server) << c.what;
    EXPECT_EQ(config.unattended_key, before.unattended_key) << c.what;
    EXPECT_EQ(config.keys, before.keys) << c.what;
  }
}

TEST(PolicyGates, OnlyAPolicyThatSaysNoRefuses) {
  settings::Config config = control_config();
  EXPECT_TRUE(own_password_allowed(config));
  EXPECT_TRUE(may_leave_server(config));
  config = linked_config(std::nullopt);
  EXPECT_TRUE(own_password_allowed(config));
  EXPECT_TRUE(may_leave_server(config));
  config = linked_config(strict_policy());
  EXPECT_FALSE(own_password_allowed(config));
  EXPECT_FALSE(may_leave_server(config));
  settings::DevicePolicy both = strict_policy();
  both.allow_password = true;
  both.allow_leave = true;
  config = linked_config(both);
  EXPECT_TRUE(own_password_allowed(config));
  EXPECT_TRUE(may_leave_server(config));
}

TEST(ControlSettings, SettingsShowTheViewWithTheHostsFolderAndFlag) {
  settings::Config config = control_config();
  config.chat_history = true;
  ControlHost h(config, {}, /*powertoys=*/true);
  const Reply reply = h.command("settings");
  EXPECT_TRUE(reply.ok);
  EXPECT_EQ(reply.message, "");
  ASSERT_TRUE(reply.settings);
  HostSettings want = HostSettings::from_config(h.host->config());
  want.powertoys = true;
  want.chat_folder = h.host->chat_folder();
  ASSERT_TRUE(want.chat_folder);
  EXPECT_EQ(*reply.settings, want);
  // Whatever follows the word is ignored.
  EXPECT_EQ(h.command("settings", "anything").settings, want);
}

TEST(ControlSettings, ApplySavesRestartsAndKeepsWhatThePolicyFixes) {
  settings::DevicePolicy policy;
  policy.allow_leave = true;
  policy.allow_password = true;
  policy.app.direct = false;
  ControlHost h(linked_config(policy));
  const std::string edited = view_of(h.host->config(), [](HostSettings& v) {
    v.device_name = " ";
    v.direct_port = 0;
    v.allow_direct = true;
    v.hardware_encoding = true;
  });
  const Reply reply = h.command("apply", edited);
  EXPECT_TRUE(reply.ok);
  EXPECT_EQ(reply.message, "Saved");
  ASSERT_TRUE(reply.settings);
  EXPECT_TRUE(reply.settings->hardware_encoding);
  EXPECT_FALSE(reply.settings->allow_direct);
  EXPECT_EQ(reply.settings->device_name, "test-pc");
  EXPECT_EQ(reply.settings->direct_port, 21420);

  const settings::Config saved = h.saved();
  EXPECT_TRUE(saved.hardware_encoding);
  EXPECT_FALSE(saved.allow_direct);
  EXPECT_EQ(saved.device_name, "test-pc");
  EXPECT_EQ(saved, h.host->config());
  EXPECT_EQ(h.agents_started(), 1u);

  const Reply bad = h.command("apply", R"({"device_name":"x"})");
  EXPECT_FALSE(bad.ok);
  EXPECT_EQ(bad.message, "bad settings: missing field `allow_direct` at line 1 column 19");
  EXPECT_EQ(h.agents_started(), 1u);
}

TEST(ControlSettings, AnApplyThatCannotBeSavedStaysInMemoryAndRestartsNothing) {
  ControlHost h(linked_config(std::nullopt));
  const std::string edited =
      view_of(h.host->config(), [](HostSettings& v) { v.device_name = "desk"; });
  Reply reply;
  {
    FolderGone gone(h.folder.path());
    reply = h.command("apply", edited);
  }
  EXPECT_FALSE(reply.ok);
  EXPECT_FALSE(reply.message.empty());
  EXPECT_NE(reply.message, "Saved");
  EXPECT_EQ(h.host->config().device_name, "desk");
  EXPECT_EQ(h.saved().device_name, "test-pc");
  EXPECT_EQ(h.agents_started(), 0u);
}

TEST(ControlSettings, ChatNameKeepsSixtyCharacters) {
  ControlHost h;
  std::string seventy;
  for (int i = 0; i < 70; ++i)
    seventy += i % 2 ? "\xC3\xA9" : "a";  // é: two bytes
  const Reply reply = h.command("chat-name", "  " + seventy);
  EXPECT_TRUE(reply.ok);
  EXPECT_EQ(reply.message, "Saved.");
  const std::string want = seventy.substr(0, 90);  // 30 one-byte and 30 two-byte letters
  EXPECT_EQ(h.host->config().chat_name, want);
  EXPECT_EQ(h.saved().chat_name, want);

  // An empty name is a name too.
  EXPECT_EQ(h.command("chat-name").message, "Saved.");
  EXPECT_EQ(h.saved().chat_name, "");
}

TEST(ControlSettings, TrustNeedsAHostAndAFingerprint) {
  ControlHost h;
  for (const char* argument : {"relay.example.org", ""}) {
    const Reply reply = h.command("trust", std::string(argument));
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.message, "trust <host> <fingerprint>");
  }
  EXPECT_TRUE(h.saved().trusted_certs.empty());

  const Reply reply = h.command("trust", "Relay.Example.org   AB:CD:EF");
  EXPECT_TRUE(reply.ok);
  EXPECT_EQ(reply.message, "The certificate of Relay.Example.org is trusted.");
  const std::vector<settings::TrustedCert> want = {{"relay.example.org", "AB:CD:EF"}};
  EXPECT_EQ(h.saved().trusted_certs, want);
  EXPECT_EQ(h.host->config().trusted_certs, want);
}

TEST(ControlSettings, SetPasswordCountsTheTrimmedTextAndThePolicyComesFirst) {
  ControlHost h;
  const std::pair<std::string, std::string> too_short[] = {
      {"1234567", "seven characters"},
      {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", "seven two-byte letters"},
      {"       a", "seven spaces and a letter"},
      {"", "nothing"},
  };
  for (const auto& [password, what] : too_short) {
    const Reply reply = h.command("set-password", password);
    EXPECT_FALSE(reply.ok) << what;
    EXPECT_EQ(reply.message, "Use at least 8 characters.") << what;
  }
  EXPECT_FALSE(h.saved().unattended_key);

  const std::string eight = "\xC3\xA9\xC3\xA8\xC3\xAA\xC3\xAB\xC3\xA0\xC3\xA2\xC3\xA4\xC3\xA7";
  const Reply set = h.command("set-password", eight);
  EXPECT_TRUE(set.ok);
  EXPECT_EQ(set.message, "Unattended password set.");
  ASSERT_TRUE(set.settings);
  EXPECT_TRUE(set.settings->has_password);
  EXPECT_TRUE(h.saved().unattended_key);
  EXPECT_TRUE(h.host->status().unattended);
  // The password kept is the one a controller types.
  settings::Config same = h.host->config();
  ASSERT_TRUE(same.set_unattended_password(eight));
  EXPECT_EQ(same.unattended_key, h.saved().unattended_key);

  const Reply cleared = h.command("clear-password");
  EXPECT_TRUE(cleared.ok);
  EXPECT_EQ(cleared.message, "Unattended password removed.");
  EXPECT_FALSE(cleared.settings->has_password);
  EXPECT_FALSE(h.saved().unattended_key);
  EXPECT_FALSE(h.host->status().unattended);
}

TEST(ControlSettings, APolicyWithoutOwnPasswordsRefusesBeforeAnythingElse) {
  settings::Config config = linked_config(strict_policy());
  ASSERT_TRUE(config.set_unattended_password("from before"));
  ControlHost h(config);
  for (const char* password : {"1", "long enough password"}) {
    const Reply reply = h.command("set-password", std::string(password));
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.message,
              "This computer's organization does not allow it a password of its own.");
  }
  EXPECT_EQ(h.saved().unattended_key, config.unattended_key);
  // Removing one is always allowed.
  const Reply cleared = h.command("clear-password");
  EXPECT_TRUE(cleared.ok);
  EXPECT_EQ(cleared.message, "Unattended password removed.");
  EXPECT_FALSE(h.saved().unattended_key);
}

TEST(ControlSettings, ReloadTakesAFileThatLoadsAndKeepsTheSettingsOtherwise) {
  ControlHost h;
  settings::Config changed = h.host->config();
  changed.device_name = "renamed";
  changed.server = adhoc_link("https://new.example.org");
  ASSERT_TRUE(settings::Config::save(h.folder.path(), changed));
  const HostStatus status = h.status("reload");
  EXPECT_EQ(h.host->config(), changed);
  EXPECT_EQ(status.device_name, "renamed");
  // The restarted network services write their line once they run, which may be after the reply.
  EXPECT_TRUE(zk::testsupport::eventually([&] { return !h.journal->lines().empty(); }));
  EXPECT_EQ(h.journal->lines(), std::vector<std::string>{"agent for https://new.example.org"});

  std::ofstream(h.folder.path() / "config.json", std::ios::trunc) << "{";
  h.status("reload");
  EXPECT_EQ(h.host->config(), changed);
  EXPECT_EQ(h.agents_started(), 1u);
}

TEST(ControlServerLink, APolicyThatForbidsLeavingRefusesAllFour) {
  ControlHost h(linked_config(strict_policy()));
  const std::pair<std::string, std::string> requests[] = {
      {"leave-server", ""},
      {"enroll", "blob"},
      {"register", "https://other.example.org"},
      {"add-to-account", "["},
  };
  for (const auto& [word, argument] : requests) {
    const Reply reply = h.command(word, argument);
    EXPECT_FALSE(reply.ok) << word;
    EXPECT_EQ(reply.message, "this computer's organization does not allow it to leave its server")
        << word;
  }
  EXPECT_TRUE(h.enrolment->calls().empty());
  EXPECT_EQ(h.saved().server, linked_config(strict_policy()).server);
}

TEST(ControlServerLink, LeavingDropsTheLinkAndRestartsTheServices) {
  ControlHost h(linked_config(std::nullopt));
  const Reply reply = h.command("leave-server");
  EXPECT_TRUE(reply.ok);
  EXPECT_EQ(reply.message, "Left the server.");
  EXPECT_EQ(reply.settings->server, std::nullopt);
  EXPECT_EQ(h.saved().server, std::nullopt);
  EXPECT_EQ(h.host->status().server_state, "disabled");
  // Without a link, leaving still succeeds.
  EXPECT_EQ(h.command("leave-server").message, "Left the server.");
}

TEST(ControlServerLink, JoiningStoresTheNewLinkAndNamesTheId) {
  ControlHost h;
  h.enrolment->answer(adhoc_link("https://joined.example.org"));
  struct Case {
    std::string word;
    std::string argument;
    std::string call;
    std::string message;
  };
  const Case cases[] = {
      {"enroll", "eyJ2IjoxfQ", "enroll eyJ2IjoxfQ as test-pc",
       "Enrolled. This computer's ID is 22A 44B 32X 60Z"},
      {"register", "relay.example.org", "register relay.example.org as test-pc",
       "This computer's ID is 22A 44B 32X 60Z"},
      {"add-to-account",
       R"({"account":{"server_url":"https://acc.example.org","token":"t0k","username":"ann"},)"
       R"("group_id":5})",
       "add https://acc.example.org t0k group 5 as test-pc",
       "This computer was added to your account with ID 22A 44B 32X 60Z"},
      {"add-to-account",
       R"({"account":{"server_url":"https://acc.example.org","token":"t0k","username":"ann"}})",
       "add https://acc.example.org t0k group - as test-pc",
       "This computer was added to your account with ID 22A 44B 32X 60Z"},
  };
  std::size_t agents = 0;
  for (const auto& c : cases) {
    // Each starts from no link.
    ASSERT_TRUE(h.command("leave-server").ok);
    const Reply reply = h.command(c.word, c.argument);
    EXPECT_TRUE(reply.ok) << c.word;
    EXPECT_EQ(reply.message, c.message);
    EXPECT_EQ(h.enrolment->calls().back(), c.call);
    EXPECT_EQ(h.saved().server, adhoc_link("https://joined.example.org"));
    EXPECT_EQ(h.host->config().server, adhoc_link("https://joined.example.org"));
    EXPECT_EQ(reply.settings->server, adhoc_link("https://joined.example.org"));
    EXPECT_EQ(h.agents_started(), ++agents);
  }

  const Reply bad = h.command("add-to-account", R"({"account":{}})");
  EXPECT_FALSE(bad.ok);
  EXPECT_EQ(bad.message, "bad request: missing field `server_url` at line 1 column 13");
}

TEST(ControlServerLink, AFailedJoinChangesNothing) {
  ControlHost h(linked_config(std::nullopt));
  h.enrolment->refuse("the server is away", "enrollment failed");
  const Reply reply = h.command("enroll", "blob");
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.message, "enrollment failed: the server is away");
  EXPECT_EQ(h.saved().server, linked_config(std::nullopt).server);
  EXPECT_EQ(h.agents_started(), 0u);

  // A link that cannot be saved is not taken up either, and the reply says so.
  h.enrolment->answer(adhoc_link("https://joined.example.org"));
  Reply unsaved;
  {
    FolderGone gone(h.folder.path());
    unsaved = h.command("register", "https://joined.example.org");
  }
  EXPECT_FALSE(unsaved.ok);
  EXPECT_FALSE(unsaved.message.empty());
  EXPECT_EQ(h.host->config().server, linked_config(std::nullopt).server);
  EXPECT_EQ(h.agents_started(), 0u);
}

TEST(ControlServerLink, ThePolicyIsCheckedAgainOnceTheServerAnswered) {
  ControlHost h(linked_config(std::nullopt));
  h.enrolment->answer(adhoc_link("https://joined.example.org"));
  h.enrolment->hold();
  auto joining = h.runner.start(control::command("enroll", "blob"));
  ASSERT_TRUE(h.enrolment->wait_for_calls(1));
  // Meanwhile the organisation's policy arrived.
  EXPECT_TRUE(h.host->settings().update(
      [](settings::Config& config) { config.server->policy = strict_policy(); }));
  h.enrolment->release();
  const auto reply = joining.get();
  ASSERT_TRUE(reply);
  EXPECT_FALSE(reply->ok);
  EXPECT_EQ(reply->message, "this computer's organization does not allow it to leave its server");
  EXPECT_EQ(h.host->config().server->url, "https://before.example.org");
}

TEST(ControlNoLostUpdate, ApplyAndChatNameAtOnceBothReachTheFile) {
  ControlHost h;
  for (int round = 0; round < 10; ++round) {
    const std::string device = fmt::format("desk-{}", round);
    const std::string chat = fmt::format("Ann {}", round);
    const std::string edited =
        view_of(h.host->config(), [&](HostSettings& v) { v.device_name = device; });
    auto apply = h.runner.start(control::command("apply", edited));
    auto name = h.runner.start(control::command("chat-name", chat));
    EXPECT_EQ(apply.get().value().message, "Saved");
    EXPECT_EQ(name.get().value().message, "Saved.");
    const settings::Config saved = h.saved();
    EXPECT_EQ(saved.device_name, device);
    EXPECT_EQ(saved.chat_name, chat);
  }
}

TEST(ControlNoLostUpdate, ApplyDuringASlowEnrolmentIsKept) {
  ControlHost h;
  h.enrolment->answer(adhoc_link("https://joined.example.org"));
  h.enrolment->hold();
  auto joining = h.runner.start(control::command("enroll", "blob"));
  ASSERT_TRUE(h.enrolment->wait_for_calls(1));
  const std::string edited =
      view_of(h.host->config(), [](HostSettings& v) { v.device_name = "while joining"; });
  EXPECT_EQ(h.command("apply", edited).message, "Saved");
  h.enrolment->release();
  EXPECT_EQ(joining.get().value().message, "Enrolled. This computer's ID is 22A 44B 32X 60Z");
  const settings::Config saved = h.saved();
  EXPECT_EQ(saved.device_name, "while joining");
  EXPECT_EQ(saved.server, adhoc_link("https://joined.example.org"));
  EXPECT_EQ(saved, h.host->config());
}

TEST(ControlLog, NoPasswordTokenOrBlobIsLogged) {
  zk::testsupport::LogCapture log;
  ControlHost h;
  h.host->new_password();
  const std::string otp = h.host->status().otp;
  h.enrolment->answer(adhoc_link());
  TestSession& ann = h.add("ann", zk::proto::AccessLevel::Control);

  const std::vector<std::string> lines = {
      "set-password pass-SECRET-word",
      "enroll BLOB-SECRET-eyJ0b2tlbiI6InNlY3JldCJ9",
      R"(add-to-account {"account":{"server_url":"https://a.example.org","token":"TOKEN-SECRET",)"
      R"("username":"ann"}})",
      "register https://r.example.org/?key=SECRET-KEY",
      R"(add-to-account {"account":{"token":"TOKEN2-SECRET"}})",
      "apply {\"device_name\":\"SECRET-\"",
      "chat " + std::to_string(ann.id) + " hello",
      "trust h ab:cd",
      "chat-name Ann",
      "bar",
      "rotate",
      "clear-password",
  };
  for (const auto& line : lines)
    (void)h.ask(line);
  const std::string new_otp = h.host->status().otp;

  EXPECT_FALSE(log.matching("control request set-password").empty());
  for (const auto& line : log.lines()) {
    EXPECT_EQ(line.find("SECRET"), std::string::npos) << line;
    EXPECT_EQ(line.find(otp), std::string::npos) << line;
    EXPECT_EQ(line.find(new_otp), std::string::npos) << line;
  }
}

}  // namespace
}  // namespace zorvik::host::control::testing
