#include "zk/media/network_addresses.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <arpa/inet.h>
#include <fmt/format.h>
#include <ifaddrs.h>
#include <netinet/in.h>

namespace zk::media {

namespace {

bool listed(const Ipv4Address& a) {
  if (a == Ipv4Address{}) return false;
  if (a[0] == 127) return false;
  return !(a[0] == 169 && a[1] == 254);
}

bool listed(const Ipv6Address& a) {
  Ipv6Address loopback{};
  loopback[15] = 1;
  if (a == Ipv6Address{} || a == loopback) return false;
  return !(a[0] == 0xfe && (a[1] & 0xc0) == 0x80);
}

std::string ipv4_text(const Ipv4Address& a) {
  return fmt::format("{}.{}.{}.{}", a[0], a[1], a[2], a[3]);
}

}  // namespace

std::string ipv6_text(const Ipv6Address& a) {
  static constexpr std::array<std::uint8_t, 12> kMappedPrefix = {0, 0, 0, 0, 0,    0,
                                                                 0, 0, 0, 0, 0xff, 0xff};
  if (std::equal(kMappedPrefix.begin(), kMappedPrefix.end(), a.begin()))
    return "::ffff:" + ipv4_text({a[12], a[13], a[14], a[15]});

  std::array<unsigned, 8> groups{};
  for (std::size_t i = 0; i < 8; ++i)
    groups[i] = (unsigned{a[2 * i]} << 8) | a[2 * i + 1];
  // The longest run of two or more zero groups; the first of equally long runs.
  std::size_t best_start = 8;
  std::size_t best_length = 1;
  for (std::size_t i = 0; i < 8;) {
    if (groups[i] != 0) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < 8 && groups[j] == 0)
      ++j;
    if (j - i > best_length) {
      best_start = i;
      best_length = j - i;
    }
    i = j;
  }
  std::string text;
  for (std::size_t i = 0; i < 8; ++i) {
    if (i == best_start) {
      text += "::";
      i += best_length - 1;
      continue;
    }
    if (!text.empty() && text.back() != ':') text += ':';
    text += fmt::format("{:x}", groups[i]);
  }
  return text;
}

std::vector<std::string> collect_network_addresses(
    const std::vector<NetworkInterface>& interfaces) {
  std::vector<std::string> texts;
  for (const NetworkInterface& interface : interfaces) {
    for (const IpNetwork& network : interface.networks) {
      if (const auto* v4 = std::get_if<Ipv4Address>(&network.address)) {
        if (listed(*v4)) texts.push_back(ipv4_text(*v4));
      } else {
        const auto& v6 = std::get<Ipv6Address>(network.address);
        if (listed(v6)) texts.push_back(ipv6_text(v6));
      }
    }
  }
  return texts;
}

namespace {

std::uint8_t prefix_of(const std::uint8_t* mask, std::size_t bytes) {
  std::uint8_t bits = 0;
  for (std::size_t i = 0; i < bytes; ++i)
    bits += static_cast<std::uint8_t>(__builtin_popcount(mask[i]));
  return bits;
}

}  // namespace

Result<std::vector<NetworkInterface>> read_network_interfaces() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return fail(os_error(errno).context("network interfaces"));
  std::vector<NetworkInterface> interfaces;
  auto entry_for = [&](const char* name) -> NetworkInterface& {
    for (auto& i : interfaces)
      if (i.name == name) return i;
    return interfaces.emplace_back(NetworkInterface{.name = name, .networks = {}});
  };
  for (const ifaddrs* ifa = list; ifa != nullptr; ifa = ifa->ifa_next) {
    if (ifa->ifa_addr == nullptr) continue;
    if (ifa->ifa_addr->sa_family == AF_INET) {
      const auto* sin = reinterpret_cast<const sockaddr_in*>(ifa->ifa_addr);
      Ipv4Address a{};
      std::memcpy(a.data(), &sin->sin_addr, 4);
      std::uint8_t prefix = 0;
      if (ifa->ifa_netmask != nullptr)
        prefix = prefix_of(reinterpret_cast<const std::uint8_t*>(
                               &reinterpret_cast<const sockaddr_in*>(ifa->ifa_netmask)->sin_addr),
                           4);
      entry_for(ifa->ifa_name).networks.push_back(IpNetwork{.address = a, .prefix_length = prefix});
    } else if (ifa->ifa_addr->sa_family == AF_INET6) {
      const auto* sin6 = reinterpret_cast<const sockaddr_in6*>(ifa->ifa_addr);
      Ipv6Address a{};
      std::memcpy(a.data(), &sin6->sin6_addr, 16);
      std::uint8_t prefix = 0;
      if (ifa->ifa_netmask != nullptr)
        prefix = prefix_of(reinterpret_cast<const std::uint8_t*>(
                               &reinterpret_cast<const sockaddr_in6*>(ifa->ifa_netmask)->sin6_addr),
                           16);
      entry_for(ifa->ifa_name).networks.push_back(IpNetwork{.address = a, .prefix_length = prefix});
    }
  }
  freeifaddrs(list);
  return interfaces;
}

std::vector<std::string> network_address_list(const std::vector<NetworkInterface>& interfaces) {
  std::vector<std::string> texts = collect_network_addresses(interfaces);
  std::sort(texts.begin(), texts.end());
  texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
  return texts;
}

std::vector<std::string> network_addresses() {
  auto interfaces = read_network_interfaces();
  if (!interfaces) return {};
  return network_address_list(*interfaces);
}

}  // namespace zk::media
