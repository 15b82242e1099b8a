// What this computer announces on the local network: one multicast DNS service record.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zk/base/error.hpp"

namespace zorvik::diag {

inline constexpr std::string_view kLanServiceType = "_zorvik._tcp.local.";
// Bytes of a DNS label and of one TXT string.
inline constexpr std::size_t kMaxDnsLabel = 63;
inline constexpr std::size_t kMaxTxtString = 255;

struct LanService {
  std::string instance;   // "{name} {suffix}"
  std::string host_name;  // "{label}.local."
  std::uint16_t port = 0;
  std::vector<std::string> txt;  // "name=", "os=", "v=" in that order
};

// Appends `text` to `out` with every character that is not an ASCII letter or digit replaced by
// one "-", however many bytes its UTF-8 form has.
void sanitize_service_name(std::string_view text, std::string& out);

// The host label for a computer name: sanitised, "zorvik" when nothing is left.
std::string lan_host_label(std::string_view computer_name);

// This computer's host name without its domain, or "unknown".
std::string local_host_name();

// The first 4 characters of the URL-safe unpadded base64 form of `random`.
std::string lan_instance_suffix(std::span<const std::uint8_t> random);

// Builds the record; fails when a part is too long for its DNS form.
zk::Result<LanService> describe_lan_service(std::string_view name, std::uint16_t port,
                                            std::string_view os_text,
                                            std::string_view computer_name,
                                            std::span<const std::uint8_t> random);

}  // namespace zorvik::diag
