// This computer's IP addresses as texts, from the table of its network interfaces.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "zk/base/error.hpp"

namespace zk::media {

using Ipv4Address = std::array<std::uint8_t, 4>;
using Ipv6Address = std::array<std::uint8_t, 16>;

struct IpNetwork {
  std::variant<Ipv4Address, Ipv6Address> address;
  std::uint8_t prefix_length = 0;
};

struct NetworkInterface {
  std::string name;
  std::vector<IpNetwork> networks;
};

// Every listed address in visiting order, repeats included. Left out: 0.0.0.0, 127.0.0.0/8,
// 169.254.0.0/16, ::, ::1 and fe80::/10.
std::vector<std::string> collect_network_addresses(const std::vector<NetworkInterface>& interfaces);

// RFC 5952 text, with IPv4-mapped addresses as "::ffff:a.b.c.d".
std::string ipv6_text(const Ipv6Address& address);

// The system's current interface table (getifaddrs), one entry per interface name.
Result<std::vector<NetworkInterface>> read_network_interfaces();

// The listed addresses of `interfaces` sorted by their bytes, each once.
std::vector<std::string> network_address_list(const std::vector<NetworkInterface>& interfaces);

// This computer's addresses as the host reports them; none when the table cannot be read.
std::vector<std::string> network_addresses();

}  // namespace zk::media
