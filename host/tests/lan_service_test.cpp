#include "zorvik/host/diag/lan_service.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <numeric>

namespace zorvik::diag {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

TEST(LanService, SanitisesOneDashPerCharacter) {
  struct Case {
    std::string_view in;
    std::string_view out;
  };
  const Case cases[] = {
      {"Zoë's PC", "Zo--s-PC"},
      {"ann-laptop", "ann-laptop"},
      {"MixedCase09", "MixedCase09"},
      {"日本", "--"},
      {"a😀b", "a-b"},
      {"é\xff", "--"},
      {"\x80\x80x", "--x"},
      {"", ""},
  };
  for (const auto& c : cases) {
    std::string out = ">";
    sanitize_service_name(c.in, out);
    EXPECT_EQ(out, ">" + std::string(c.out)) << c.in;
  }
}

TEST(LanService, HostLabelFallsBackOnlyWhenEmpty) {
  EXPECT_EQ(lan_host_label("Zoë's PC"), "Zo--s-PC");
  EXPECT_EQ(lan_host_label("   "), "---");
  EXPECT_EQ(lan_host_label(""), "zorvik");
}

TEST(LanService, SuffixIsUrlSafeBase64OfTheRandomBytes) {
  std::array<std::uint8_t, 32> bytes{};
  bytes[0] = 0xFB;
  bytes[1] = 0xFF;
  bytes[2] = 0xBF;
  EXPECT_EQ(lan_instance_suffix(bytes), "-_-_");
  bytes = {};
  EXPECT_EQ(lan_instance_suffix(bytes), "AAAA");
}

TEST(LanService, RecordKeepsTheNameAndOrdersTxt) {
  std::array<std::uint8_t, 32> random{};
  std::iota(random.begin(), random.end(), std::uint8_t{1});
  auto service = describe_lan_service("Zoë's PC", 21500, "Linux 6.1", "Zoë's PC", random);
  ASSERT_TRUE(service) << service.error().chained_text();
  EXPECT_EQ(service->instance, "Zoë's PC AQID");
  EXPECT_EQ(service->host_name, "Zo--s-PC.local.");
  EXPECT_EQ(service->port, 21500);
  EXPECT_THAT(service->txt, ElementsAre("name=Zoë's PC", "os=Linux 6.1", "v=0.43.0"));
}

TEST(LanService, PartsTooLongForDnsAreRefused) {
  std::array<std::uint8_t, 32> random{};
  // 58 bytes of name, a space and 4 characters fill a label exactly.
  const std::string fits(58, 'n');
  EXPECT_TRUE(describe_lan_service(fits, 1, "os", "host", random));

  struct Case {
    std::string name;
    std::string os;
    std::string host;
    std::string_view says;
  };
  const Case cases[] = {
      {std::string(59, 'n'), "os", "host", "the service name is 64 bytes long"},
      {std::string(75, 'x'), "os", "host", "the service name is 80 bytes long"},
      {"name", std::string(253, 'o'), "host", "the TXT entry \"os\" is 256 bytes long"},
      {"name", "os", std::string(64, 'h'), "the host label is 64 bytes long"},
  };
  for (const auto& c : cases) {
    auto service = describe_lan_service(c.name, 1, c.os, c.host, random);
    ASSERT_FALSE(service) << c.says;
    EXPECT_THAT(service.error().chained_text(), HasSubstr(c.says));
  }

  std::string accented;
  for (int i = 0; i < 30; ++i)
    accented += "é";
  auto service = describe_lan_service(accented, 1, "os", "host", random);
  ASSERT_FALSE(service);
  EXPECT_THAT(service.error().chained_text(),
              HasSubstr("the service name is 65 bytes long, more than the 63 bytes a DNS label "
                        "holds"));
}

TEST(LanService, LocalHostNameHasNoDomain) {
  const std::string name = local_host_name();
  EXPECT_FALSE(name.empty());
  EXPECT_EQ(name.find('.'), std::string::npos);
}

}  // namespace
}  // namespace zorvik::diag
