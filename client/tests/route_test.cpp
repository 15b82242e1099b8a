// What a session is started with: the names its log lines use, the password it holds, how the
// user is shown to the host and the keys taken from the settings.
#include "zk/client/route.hpp"

#include <gtest/gtest.h>

#include "zk/base/base64.hpp"
#include "zk/testsupport/scoped_env.hpp"

namespace zk::client {
namespace {

using testsupport::ScopedEnv;

TEST(Route, LabelsTextsAndPasswords) {
  struct Case {
    Route route;
    std::string label;
    std::string_view text;
    std::optional<std::string> password;
  };
  const Case cases[] = {
      {routes::Direct{"[::1]:5000", ""}, "[::1]:5000", "direct", ""},
      {routes::Direct{" pc.local:21420", "pw"}, " pc.local:21420", "direct", "pw"},
      {routes::Server{"https://s.example", "t", "u", "22a-44b-32x-60z", "pw"}, "22A 44B 32X 60Z",
       "through the server", "pw"},
      {routes::PublicRelay{"relay.example", "22A44B32X60Z", std::nullopt}, "22A 44B 32X 60Z",
       "through the public relay", std::nullopt},
      {routes::PublicRelay{"relay.example", "front desk", "pw"}, "front desk",
       "through the public relay", "pw"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(session_label(c.route), c.label);
    EXPECT_EQ(route_text(c.route), c.text);
    EXPECT_EQ(route_password(c.route), c.password);
  }
}

TEST(Route, TheUserIsShownByChatNameElseByTheAccountsName) {
  EXPECT_EQ(controller_name(std::string("Ana"), "desk"), "Ana");
  {
    ScopedEnv username("USERNAME", "ana.w");
    ScopedEnv user("USER", "ana");
    EXPECT_EQ(controller_name(std::nullopt, "desk"), "ana.w (desk)");
  }
  {
    ScopedEnv username("USERNAME", nullptr);
    ScopedEnv user("USER", "ana");
    EXPECT_EQ(controller_name(std::nullopt, "desk"), "ana (desk)");
  }
  ScopedEnv username("USERNAME", nullptr);
  ScopedEnv user("USER", nullptr);
  EXPECT_EQ(controller_name(std::nullopt, "desk"), "user (desk)");
}

TEST(Route, KeysFromTheSettingsDecodeOrAreDamaged) {
  std::vector<std::uint8_t> secret(32, 0x21);
  std::vector<std::uint8_t> public_key(32, 0x42);
  auto identity = identity_from_keys(
      "ana (desk)",
      net::DeviceKeys{"", base::base64_encode(secret), base::base64_encode(public_key)});
  ASSERT_TRUE(identity) << identity.error().chained_text();
  EXPECT_EQ(identity->name, "ana (desk)");
  EXPECT_EQ(std::vector<std::uint8_t>(identity->noise_private.data(),
                                      identity->noise_private.data() + 32),
            secret);
  EXPECT_EQ(identity->noise_public, public_key);
  // A key of the wrong length is as damaged as one that is not base64.
  auto short_key = identity_from_keys(
      "ana", net::DeviceKeys{"", base::base64_encode(secret),
                             base::base64_encode(std::vector<std::uint8_t>(31, 1))});
  ASSERT_FALSE(short_key);
  EXPECT_EQ(short_key.error().short_text(), "this computer's keys are damaged");
}

}  // namespace
}  // namespace zk::client
