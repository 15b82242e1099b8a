#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zk/media/input_desktop.hpp"
#include "zk/media/memory_desktop.hpp"
#include "zk/testsupport/log_capture.hpp"

namespace zk::media {
namespace {

using testsupport::LogCapture;

// What the system shows at one call, and what that call must report and do.
struct Step {
  bool opens = true;
  std::optional<std::string> name = "Default";
  bool attach_fails = false;
  std::optional<std::string> reported;  // debug text of the returned kind; nothing: no change
  std::vector<std::string> calls;
};

struct Scenario {
  const char* what;
  std::vector<Step> steps;
  std::vector<std::string> calls_at_destruction;
};

TEST(InputDesktop, ReportsEachChangeOnce) {
  const std::vector<Scenario> scenarios = {
      {"the first call reports and attaches; an unchanged desktop is let go",
       {{.reported = "Normal", .calls = {"open 1", "name 1", "attach 1"}},
        {.reported = std::nullopt, .calls = {"open 2", "name 2", "close 2"}}},
       {"close 1"}},
      {"any case of default is the user's desktop",
       {{.name = "DEFAULT", .reported = "Normal", .calls = {"open 1", "name 1", "attach 1"}},
        {.name = "default", .reported = std::nullopt, .calls = {"open 2", "name 2", "close 2"}},
        {.name = "Default1",
         .reported = "Secure(\"Default1\")",
         .calls = {"open 3", "name 3", "attach 3", "close 1"}}},
       {"close 3"}},
      {"secure names count letter case",
       {{.name = "Winlogon",
         .reported = "Secure(\"Winlogon\")",
         .calls = {"open 1", "name 1", "attach 1"}},
        {.name = "WINLOGON",
         .reported = "Secure(\"WINLOGON\")",
         .calls = {"open 2", "name 2", "attach 2", "close 1"}},
        {.name = "WINLOGON", .reported = std::nullopt, .calls = {"open 3", "name 3", "close 3"}}},
       {"close 2"}},
      {"an unreadable name is a secure desktop without a name, reported once",
       {{.name = std::nullopt,
         .reported = "Secure(\"\")",
         .calls = {"open 1", "name 1", "attach 1"}},
        {.name = std::nullopt, .reported = std::nullopt, .calls = {"open 2", "name 2", "close 2"}}},
       {"close 1"}},
      {"an unreachable desktop is reported once and the thread stays where it was",
       {{.reported = "Normal", .calls = {"open 1", "name 1", "attach 1"}},
        {.opens = false, .reported = "Unreachable", .calls = {"open failed"}},
        {.opens = false, .reported = std::nullopt, .calls = {"open failed"}},
        {.reported = "Normal", .calls = {"open 2", "name 2", "attach 2", "close 1"}}},
       {"close 2"}},
      {"back from the secure desktop the old handle goes only after the switch",
       {{.reported = "Normal", .calls = {"open 1", "name 1", "attach 1"}},
        {.name = "Winlogon",
         .reported = "Secure(\"Winlogon\")",
         .calls = {"open 2", "name 2", "attach 2", "close 1"}},
        {.reported = "Normal", .calls = {"open 3", "name 3", "attach 3", "close 2"}}},
       {"close 3"}},
      {"a failed switch keeps the old desktop and is not retried",
       {{.reported = "Normal", .calls = {"open 1", "name 1", "attach 1"}},
        {.name = "Winlogon",
         .attach_fails = true,
         .reported = "Secure(\"Winlogon\")",
         .calls = {"open 2", "name 2", "attach 2 failed", "close 2"}},
        {.name = "Winlogon",
         .attach_fails = true,
         .reported = std::nullopt,
         .calls = {"open 3", "name 3", "close 3"}}},
       {"close 1"}},
      {"a follower that never attached closes nothing",
       {{.opens = false, .reported = "Unreachable", .calls = {"open failed"}}},
       {}},
  };
  for (const auto& s : scenarios) {
    auto desktops = std::make_shared<MemoryDesktops>();
    {
      InputDesktop follower(memory_desktop_api(desktops));
      for (std::size_t i = 0; i < s.steps.size(); ++i) {
        const Step& step = s.steps[i];
        desktops->opens = step.opens;
        desktops->name = step.name;
        desktops->attach_fails = step.attach_fails;
        desktops->calls.clear();
        const auto kind = follower.follow();
        EXPECT_EQ(kind ? std::optional(debug_text(*kind)) : std::nullopt, step.reported)
            << s.what << ", call " << i + 1;
        EXPECT_EQ(desktops->calls, step.calls) << s.what << ", call " << i + 1;
      }
      desktops->calls.clear();
    }
    EXPECT_EQ(desktops->calls, s.calls_at_destruction) << s.what;
    EXPECT_TRUE(desktops->open_handles.empty()) << s.what;
  }
}

TEST(InputDesktop, AFailedSwitchWarnsOnce) {
  LogCapture log;
  auto desktops = std::make_shared<MemoryDesktops>();
  desktops->attach_fails = true;
  InputDesktop follower(memory_desktop_api(desktops));
  ASSERT_TRUE(follower.follow());
  EXPECT_FALSE(follower.follow());
  EXPECT_FALSE(follower.follow());
  const auto warnings = log.matching("cannot follow the input desktop");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find(" WARN zk_media::desktop: cannot follow the input desktop: access is "
                             "denied (os error 5)"),
            std::string::npos)
      << warnings[0];
}

TEST(InputDesktop, ThisSystemHasOneDesktopWithTheInput) {
  InputDesktop follower;
  const auto first = follower.follow();
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, DesktopKind::normal());
  for (int i = 0; i < 3; ++i)
    EXPECT_FALSE(follower.follow());
}

TEST(InputDesktop, TextForms) {
  EXPECT_EQ(debug_text(DesktopKind::normal()), "Normal");
  EXPECT_EQ(debug_text(DesktopKind::unreachable()), "Unreachable");
  EXPECT_EQ(debug_text(DesktopKind::secure("a\"b\n")), "Secure(\"a\\\"b\\n\")");
  EXPECT_EQ(desktop_kind_for_name("dEfAuLt"), DesktopKind::normal());
  EXPECT_EQ(desktop_kind_for_name("default "), DesktopKind::secure("default "));
}

}  // namespace
}  // namespace zk::media
