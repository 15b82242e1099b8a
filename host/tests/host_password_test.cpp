// The one-time password and the handshake configuration each incoming connection gets.
#include <gtest/gtest.h>

#include <thread>

#include "host_test_support.hpp"
#include "zk/base/base64.hpp"
#include "zk/net/one_time_code.hpp"
#include "zk/net/signature.hpp"

namespace zorvik::host::testing {
namespace {

std::vector<std::uint8_t> bytes_of(const zk::net::SecretKey& key) {
  return {key.span().begin(), key.span().end()};
}

std::vector<std::uint8_t> key_of(std::string_view password, const settings::Config& config) {
  auto key = zk::net::password_key(password, config.password_salt_bytes());
  return {key->span().begin(), key->span().end()};
}

TEST(HostPassword, ANewPasswordIsOfferedBeforeItIsShown) {
  TestHost h;
  h.host->new_password();
  EXPECT_EQ(h.take_events(), std::vector<std::string>{"Changed"});
  const std::string otp = h.host->status().otp;
  ASSERT_EQ(otp.size(), zk::net::kOneTimePasswordLen);
  EXPECT_EQ(otp.find_first_not_of(zk::net::kCodeAlphabet), std::string::npos);
  auto config = h.host->host_config(std::nullopt, true);
  ASSERT_TRUE(config);
  ASSERT_EQ(config->slot_keys.size(), 1U);
  EXPECT_EQ(bytes_of(config->slot_keys[0]), key_of(otp, h.host->config()));

  h.host->new_password();
  EXPECT_NE(h.host->status().otp, otp);
}

TEST(HostPassword, TwoAtOnceLeaveTheShownAndTheOfferedPasswordTheSame) {
  TestHost h;
  for (int round = 0; round < 3; ++round) {
    std::thread a([&] { h.host->new_password(); });
    std::thread b([&] { h.host->new_password(); });
    a.join();
    b.join();
    auto config = h.host->host_config(std::nullopt, true);
    ASSERT_TRUE(config);
    EXPECT_EQ(bytes_of(config->slot_keys[0]), key_of(h.host->status().otp, h.host->config()));
  }
}

TEST(HostConfig, WhichPasswordsAreOffered) {
  settings::Config base = test_config();
  ASSERT_TRUE(base.set_unattended_password("correct horse battery"));
  const std::vector<std::uint8_t> unattended = bytes_of(*base.unattended_key_bytes());

  struct Case {
    const char* name;
    bool unattended;
    enum { none, no_policy, allows, forbids } link;
    bool enrolled;
    bool password_access;
    std::size_t slots;
  };
  const Case cases[] = {
      {"no unattended key", false, Case::none, false, true, 1},
      {"unattended, no link", true, Case::none, false, true, 2},
      {"unattended, link without policy", true, Case::no_policy, true, true, 2},
      {"unattended, policy allows", true, Case::allows, true, true, 2},
      {"unattended, policy forbids", true, Case::forbids, true, true, 1},
      // The stored policy counts here whether or not the link is enrolled.
      {"unattended, policy forbids, not enrolled", true, Case::forbids, false, true, 1},
      {"ticket access", true, Case::none, false, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    settings::Config config = base;
    if (!c.unattended) config.unattended_key.reset();
    if (c.link != Case::none) {
      settings::DevicePolicy policy;
      policy.allow_password = c.link == Case::allows;
      config.server = enrolled_link(policy);
      config.server->enrolled = c.enrolled;
      if (c.link == Case::no_policy) config.server->policy.reset();
    }
    TestHost h(config);
    h.host->new_password();
    std::optional<zk::net::secure::TicketCheck> ticket;
    if (!c.password_access) {
      const std::array<std::uint8_t, 32> seed{};
      ticket = zk::net::secure::TicketCheck{"22A44B32X60Z", "s-1",
                                            zk::net::SigningKey(seed).verifying_key(),
                                            zk::net::system_unix_seconds};
    }
    auto made = h.host->host_config(ticket, c.password_access);
    ASSERT_TRUE(made);
    ASSERT_EQ(made->slot_keys.size(), c.slots);
    if (c.slots > 0) {
      EXPECT_EQ(bytes_of(made->slot_keys[0]), key_of(h.host->status().otp, config));
    }
    if (c.slots > 1) {
      EXPECT_EQ(bytes_of(made->slot_keys[1]), unattended);
    }
    EXPECT_EQ(made->ticket_check.has_value(), !c.password_access);
    if (made->ticket_check) {
      EXPECT_EQ(made->ticket_check->session_id, "s-1");
    }
    EXPECT_EQ(made->password_level, zk::proto::AccessLevel::Control);
    EXPECT_EQ(made->device_name, "test-pc");
    EXPECT_EQ(made->os, "Linux (test)");
    EXPECT_EQ(made->salt, config.password_salt_bytes());
    EXPECT_EQ(bytes_of(made->static_key), *zk::base::decode_base64(config.keys.noise_secret));
  }
}

TEST(HostConfig, ABrokenStaticKeyIsAnError) {
  settings::Config config = test_config();
  config.keys.noise_secret = "not base64!";
  TestHost h(config);
  auto made = h.host->host_config(std::nullopt, true);
  ASSERT_FALSE(made);
  EXPECT_TRUE(made.error().chained_text().starts_with("invalid base64: "))
      << made.error().chained_text();
  config.keys.noise_secret = "AAAA";
  TestHost short_key(config);
  made = short_key.host->host_config(std::nullopt, true);
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().chained_text(), "the device's Noise key has 3 bytes, not 32");
}

}  // namespace
}  // namespace zorvik::host::testing
