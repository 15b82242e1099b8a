#include "zk/net/labels.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace zk::net {
namespace {

TEST(Labels, HaveTheirFixedLengthsAndForm) {
  struct Case {
    std::string_view label;
    std::size_t length;
    bool ends_with_colon;
  };
  const Case cases[] = {
      {kPrologueLabel, 18, false},   {kPskLabel, 10, false},        {kConfirmationLabel, 14, false},
      {kSpake2IdentityA, 17, false}, {kSpake2IdentityB, 11, false}, {kTicketLabel, 17, true},
      {kChallengeLabel, 20, true},   {kDeviceProofLabel, 20, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.label.size(), c.length) << c.label;
    EXPECT_TRUE(std::all_of(c.label.begin(), c.label.end(), [](char ch) {
      return ch > 0x20 && ch < 0x7F;
    })) << c.label;
    EXPECT_EQ(c.label.ends_with(':'), c.ends_with_colon) << c.label;
    // Statements join their parts with '|'.
    EXPECT_EQ(c.label.find('|'), std::string_view::npos) << c.label;
  }
}

}  // namespace
}  // namespace zk::net
