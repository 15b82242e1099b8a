#include "zk/net/password_key.hpp"

#include <gtest/gtest.h>

#include "test_bytes.hpp"

namespace zk::net {
namespace {

using testing::to_hex;

// Fixtures made once with Debian's argon2 tool:
//   echo -n PASSWORD | argon2 zorvik-salt-0001 -id -t 2 -k 19456 -p 1 -l 32 -r
constexpr std::string_view kSalt = "zorvik-salt-0001";

std::span<const std::uint8_t, kPasswordSaltLen> salt() {
  return std::span<const std::uint8_t, kPasswordSaltLen>(
      reinterpret_cast<const std::uint8_t*>(kSalt.data()), kPasswordSaltLen);
}

TEST(PasswordKey, MatchesTheArgon2Tool) {
  struct Case {
    std::string password;
    std::string key;
  };
  const std::vector<Case> cases = {
      {"correct horse battery staple",
       "80abcf2294ecb178db89b44388f02ed8a0b9f2a3842f7e606b8522b2870dbb1d"},
      {"abcdefghj", "91086e6f7ef97a6cdaf3bd1a2fd756b2d2dff71101c5373249a943b9d2e46c4f"},
      // White space at either end is not part of the password.
      {" \u00A0abcdefghj\n", "91086e6f7ef97a6cdaf3bd1a2fd756b2d2dff71101c5373249a943b9d2e46c4f"},
  };
  for (const auto& c : cases) {
    auto key = password_key(c.password, salt());
    ASSERT_TRUE(key) << key.error().chained_text();
    EXPECT_EQ(to_hex(key->span()), c.key) << c.password;
  }
  auto other_salt = std::array<std::uint8_t, 16>{};
  EXPECT_NE(to_hex(password_key("abcdefghj", other_salt).value().span()),
            "91086e6f7ef97a6cdaf3bd1a2fd756b2d2dff71101c5373249a943b9d2e46c4f");
}

}  // namespace
}  // namespace zk::net
