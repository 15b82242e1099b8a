#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <algorithm>
#include <string>
#include <vector>

#include "zk/media/network_addresses.hpp"

namespace zk::media {
namespace {

IpNetwork net(const std::string& text) {
  if (text.find(':') == std::string::npos) {
    Ipv4Address a{};
    EXPECT_EQ(inet_pton(AF_INET, text.c_str(), a.data()), 1) << text;
    return IpNetwork{.address = a, .prefix_length = 24};
  }
  Ipv6Address a{};
  EXPECT_EQ(inet_pton(AF_INET6, text.c_str(), a.data()), 1) << text;
  return IpNetwork{.address = a, .prefix_length = 64};
}

std::vector<std::string> listed(const std::vector<std::string>& addresses) {
  NetworkInterface i{.name = "eth0", .networks = {}};
  for (const auto& a : addresses)
    i.networks.push_back(net(a));
  return collect_network_addresses({i});
}

TEST(CollectNetworkAddresses, LeavesOutUnusableAddresses) {
  struct Case {
    std::string address;
    bool kept;
  };
  const std::vector<Case> cases = {
      {"127.0.0.1", false},  {"127.10.0.1", false},      {"169.254.3.4", false},
      {"0.0.0.0", false},    {"10.0.0.5", true},         {"169.253.0.1", true},
      {"0.0.0.1", true},     {"255.255.255.255", true},  {"::", false},
      {"::1", false},        {"fe80::1", false},         {"febf::1", false},
      {"fec0::1", true},     {"fe00::1", true},          {"::2", true},
      {"2001:db8::1", true}, {"::ffff:127.0.0.1", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(listed({c.address}).size(), c.kept ? 1u : 0u) << c.address;
}

TEST(CollectNetworkAddresses, WritesRfc5952Text) {
  struct Case {
    std::string in, out;
  };
  const std::vector<Case> cases = {
      {"10.0.0.5", "10.0.0.5"},
      {"2001:db8:0:0:1:0:0:1", "2001:db8::1:0:0:1"},  // the first of equally long runs
      {"2001:db8:0:1:0:0:0:1", "2001:db8:0:1::1"},    // the longest run
      {"2001:DB8:0000:0000:0000:0000:0000:0001", "2001:db8::1"},
      {"2001:db8:0:1:1:1:1:1", "2001:db8:0:1:1:1:1:1"},  // a single zero group stays
      {"fe00::", "fe00::"},
      {"::2", "::2"},
      {"::ffff:127.0.0.1", "::ffff:127.0.0.1"},
      {"::ffff:10.1.2.3", "::ffff:10.1.2.3"},
      {"::1.2.3.4", "::102:304"},  // IPv4-compatible addresses stay hexadecimal
      {"64:ff9b::c000:221", "64:ff9b::c000:221"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(listed({c.in}), std::vector<std::string>{c.out}) << c.in;
}

TEST(CollectNetworkAddresses, KeepsVisitingOrderAndRepeats) {
  NetworkInterface a{.name = "eth0",
                     .networks = {net("192.168.1.2"), net("::1"), net("2001:db8::5")}};
  NetworkInterface b{.name = "wlan0", .networks = {net("192.168.1.2")}};
  NetworkInterface empty{.name = "dummy0", .networks = {}};
  EXPECT_EQ(collect_network_addresses({a, empty, b}),
            (std::vector<std::string>{"192.168.1.2", "2001:db8::5", "192.168.1.2"}));
  EXPECT_TRUE(collect_network_addresses({}).empty());
  EXPECT_TRUE(collect_network_addresses({empty}).empty());
}

TEST(ReadNetworkInterfaces, FindsTheLoopbackInterface) {
  auto interfaces = read_network_interfaces();
  ASSERT_TRUE(interfaces) << interfaces.error().chained_text();
  bool loopback = false;
  for (const auto& i : *interfaces)
    for (const auto& n : i.networks)
      if (const auto* v4 = std::get_if<Ipv4Address>(&n.address))
        if (*v4 == Ipv4Address{127, 0, 0, 1}) {
          loopback = true;
          EXPECT_EQ(n.prefix_length, 8);
        }
  EXPECT_TRUE(loopback);
  // The loopback address itself is never listed.
  auto texts = collect_network_addresses(*interfaces);
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "127.0.0.1"), 0);
}

TEST(NetworkAddresses, UsableOnesSortedOnce) {
  const std::vector<NetworkInterface> interfaces = {
      {.name = "lo", .networks = {net("127.0.0.1"), net("::1")}},
      {.name = "eth0",
       .networks = {net("192.168.1.20"), net("169.254.7.7"), net("fe80::1"), net("2001:db8::5")}},
      {.name = "wlan0", .networks = {net("192.168.1.20"), net("10.0.0.5")}},
  };
  EXPECT_EQ(network_address_list(interfaces),
            (std::vector<std::string>{"10.0.0.5", "192.168.1.20", "2001:db8::5"}));

  const auto here = network_addresses();
  EXPECT_TRUE(std::is_sorted(here.begin(), here.end()));
  EXPECT_EQ(std::adjacent_find(here.begin(), here.end()), here.end());
  EXPECT_EQ(std::find(here.begin(), here.end(), "127.0.0.1"), here.end());
}

}  // namespace
}  // namespace zk::media
