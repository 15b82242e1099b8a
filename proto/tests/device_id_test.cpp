#include "zk/proto/device_id.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace zk::proto {
namespace {

TEST(DeviceId, ParsesTypedForms) {
  struct Case {
    std::string typed;
    std::optional<std::string> id;
  };
  const std::vector<Case> cases = {
      {"22a-44b 32x 60z", "22A44B32X60Z"},
      {"22A44B32X60Z", "22A44B32X60Z"},
      {"22A 44B 32X 60Z", "22A44B32X60Z"},
      {"22A\u00A044B\t32X\u300060Z", "22A44B32X60Z"},  // non-breaking, tab, ideographic
      {"  22a44b32x60z\n", "22A44B32X60Z"},
      {"--22A--44B-32X-60Z--", "22A44B32X60Z"},
      {"22O 44B 32X 60Z", std::nullopt},     // O is no ID letter
      {"22A 44I 32X 60Z", std::nullopt},     // nor is I
      {"22A 44B 32X 60", std::nullopt},      // 11 characters
      {"22A 44B 32X 60ZZ", std::nullopt},    // 13 characters
      {"2AA 44B 32X 60Z", std::nullopt},     // letter in a digit position
      {"221 44B 32X 60Z", std::nullopt},     // digit in a letter position
      {"22Ä 44B 32X 60", std::nullopt},      // a two-byte letter makes 12 bytes but no ID
      {"22A\u200B44B32X60Z", std::nullopt},  // zero-width space is not white space
      {"", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(parse_device_id(c.typed), c.id) << c.typed;
}

TEST(DeviceId, FormatsIdsAndLeavesOtherTextAlone) {
  EXPECT_EQ(format_device_id("22a-44b 32x 60z"), "22A 44B 32X 60Z");
  EXPECT_EQ(format_device_id("22A44B32X60Z"), "22A 44B 32X 60Z");
  EXPECT_EQ(format_device_id("22O 44b 32x 60z"), "22O 44b 32x 60z");
  EXPECT_EQ(format_device_id("not an id"), "not an id");
}

}  // namespace
}  // namespace zk::proto
