// The host record's status, the values it derives from the organisation's policy, and the
// session logs it keeps.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "host_test_support.hpp"

namespace zorvik::host::testing {
namespace {

using zk::proto::AccessLevel;

std::string fixture(const char* name) {
  std::ifstream in(std::string(ZK_SOURCE_DIR) + "/host/tests/fixtures/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(HostStatusSnapshot, TwoSessionsAQuestionChatAndTheBar) {
  TestHost h;
  h.host->update_status([](HostStatus& s) {
    s.device_name = "test-pc";
    s.otp = "abcdefghj";
    s.server_state = "disabled";
    s.direct_port = 21420;
  });
  h.add("Ana", AccessLevel::Control);
  h.add("Bo \"B\"", AccessLevel::View, 15);
  h.host->claim_control_if_free(h["Ana"].id);
  h.host->set_session_level(h["Ana"].id, AccessLevel::Control);
  h.host->ask_file_access(h["Bo \"B\""].id);
  h.host->post_event(events::Chat{"Ana", "hello\nthere", h["Ana"].id});
  h.host->send_chat(h["Bo \"B\""].id, "hi Bo");
  h.bar->touch();

  auto text = HostStatus::serialize(h.host->status());
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, fixture("host_status_busy.json"));
  // The stored block itself holds no sessions, questions or chat.
  h.bar->forget();
  const HostStatus again = h.host->status();
  EXPECT_FALSE(again.bar);
  EXPECT_EQ(again.sessions.size(), 2U);
}

TEST(HostPolicy, ValuesCountOnlyOnAnEnrolledLink) {
  struct Case {
    const char* name;
    bool server;
    bool enrolled;
    std::optional<settings::ClipboardPolicy> clipboard;  // none: no policy
    bool keep_logs;
    bool share_setting;
    settings::ClipboardPolicy expect_policy;
    bool expect_default;
    bool expect_keep_logs;
  };
  using P = settings::ClipboardPolicy;
  const Case cases[] = {
      {"no link", false, false, std::nullopt, false, true, P::Person, true, false},
      {"not enrolled, never stored", true, false, P::Never, true, true, P::Person, true, false},
      {"enrolled without policy", true, true, std::nullopt, false, false, P::Person, false, false},
      {"enrolled, person", true, true, P::Person, false, true, P::Person, true, false},
      {"enrolled, always", true, true, P::Always, true, false, P::Always, true, true},
      {"enrolled, never", true, true, P::Never, false, true, P::Never, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    settings::Config config = test_config();
    config.share_clipboard = c.share_setting;
    if (c.server) {
      settings::DevicePolicy policy;
      policy.keep_logs = c.keep_logs;
      if (c.clipboard) policy.app.clipboard = *c.clipboard;
      config.server = enrolled_link(policy);
      config.server->enrolled = c.enrolled;
      if (!c.clipboard) config.server->policy.reset();
    }
    TestHost h(config);
    EXPECT_EQ(h.host->clipboard_policy(), c.expect_policy);
    EXPECT_EQ(h.host->share_clipboard_default(), c.expect_default);
    EXPECT_EQ(h.host->keep_logs(), c.expect_keep_logs);
    EXPECT_EQ(h.host->status().clipboard_fixed, c.expect_policy != P::Person);
  }
}

TEST(HostPolicy, ChatFolderFollowsThePolicyInForce) {
  settings::Config config = test_config();
  config.chat_history = true;
  config.chat_history_dir = "/somewhere/mine";
  {
    TestHost h(config);
    EXPECT_EQ(h.host->chat_folder(), std::filesystem::path("/somewhere/mine"));
    EXPECT_EQ(h.host->log_keeper(), "the organization of test-pc");
  }
  settings::DevicePolicy policy;
  policy.app.chat_history = settings::ChatHistoryPolicy::Never;
  config.server = enrolled_link(policy);
  {
    TestHost h(config);
    EXPECT_EQ(h.host->chat_folder(), std::nullopt);
  }
  // A stored policy of a link that is not enrolled does not count.
  config.server->enrolled = false;
  {
    TestHost h(config);
    EXPECT_EQ(h.host->chat_folder(), std::filesystem::path("/somewhere/mine"));
  }
}

TEST(HostSessionLog, KeptWhileEnrolledAndSentAtTheEnd) {
  settings::DevicePolicy policy;
  policy.keep_logs = true;
  settings::Config config = test_config();
  config.server = enrolled_link(policy);
  TestHost h(config);
  h.add("Ana", AccessLevel::Control);
  h.host->set_session_level(h["Ana"].id, AccessLevel::Control);
  h.host->take_back_control(h["Ana"].id);
  h.host->set_session_level(h["Ana"].id, AccessLevel::View);
  h.host->set_clipboard_shared(h["Ana"].id, true).value();
  // Logging is switched off meanwhile: the log that exists is still sent.
  EXPECT_TRUE(
      h.host->settings().update([](settings::Config& c) { c.server->policy->keep_logs = false; }));
  h.add("Bo", AccessLevel::View);
  h.host->end_session(h["Ana"].id);
  h.host->end_session(h["Bo"].id);
  EXPECT_EQ(h.journal->take(),
            (std::vector<std::string>{
                "log 1: 0 Ana: connected (direct from 10.0.0.9)",
                "bar: ensure",
                "log 1: 2 Ana: has control",
                "log 1: 2 Ana: control taken back by the person at the computer",
                "log 1: 2 Ana: watches (no control)",
                "log 1: 6 Ana: clipboard shared with them",
                "bar: ensure",
                "log 1: sent test-pc 123456789 Ana dev-1 signed to https://zorvik.example.org",
            }));
}

TEST(HostSessionLog, DroppedWhenTheLinkIsNoLongerEnrolled) {
  settings::DevicePolicy policy;
  policy.keep_logs = true;
  settings::Config config = test_config();
  config.server = enrolled_link(policy);
  config.server->numeric_id.clear();
  TestHost h(config);
  h.add("Ana", AccessLevel::Control);
  h.add("Bo", AccessLevel::Control);
  h.host->end_session(h["Ana"].id);
  EXPECT_TRUE(h.host->settings().update([](settings::Config& c) { c.server->enrolled = false; }));
  h.host->end_session(h["Bo"].id);
  const auto lines = h.journal->take();
  // An empty numeric id is sent as none; Bo's log goes nowhere.
  EXPECT_NE(std::ranges::find(lines,
                              "log 1: sent test-pc (none) Ana dev-1 signed to "
                              "https://zorvik.example.org"),
            lines.end());
  EXPECT_EQ(std::ranges::count_if(lines, [](const std::string& l) { return l.contains("sent"); }),
            1);
}

// A handshake that ends just after sharing stopped (the window closed, SIGTERM) still registers
// its session: it is told to end at once, as the sessions already there were.
TEST(HostSharing, ASessionThatArrivesAfterSharingStoppedEndsAtOnce) {
  TestHost h;
  h.add("Ana", AccessLevel::Control);
  h.host->stop_sharing();
  EXPECT_TRUE(h["Ana"].disconnect->try_wait());
  h.add("Bo", AccessLevel::Control);
  EXPECT_TRUE(h["Bo"].disconnect->try_wait());
  // Shared again: newcomers stay.
  h.host->start_services();
  h.add("Cy", AccessLevel::Control);
  EXPECT_FALSE(h["Cy"].disconnect->try_wait());
}

TEST(TrustedCerts, RemovingAHostKeepsTheOthersInOrder) {
  std::vector<settings::TrustedCert> certs = {
      {"a.example", "1"}, {"b.example", "2"}, {"a.example", "3"}, {"A.example", "4"}};
  settings::remove_trusted_certs_of_host(certs, "a.example");
  EXPECT_EQ(certs, (std::vector<settings::TrustedCert>{{"b.example", "2"}, {"A.example", "4"}}));
}

}  // namespace
}  // namespace zorvik::host::testing
