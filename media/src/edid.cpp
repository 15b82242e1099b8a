#include <algorithm>
#include <array>

#include "zk/media/displays.hpp"

namespace zk::media {

namespace {

constexpr std::array<std::uint8_t, 8> kEdidHeader = {0x00, 0xff, 0xff, 0xff,
                                                     0xff, 0xff, 0xff, 0x00};
constexpr std::size_t kBaseBlockSize = 128;
constexpr std::size_t kFirstDescriptor = 54;
constexpr std::size_t kDescriptorSize = 18;
constexpr std::size_t kDescriptorCount = 4;
constexpr std::uint8_t kMonitorNameTag = 0xfc;

bool is_trimmed(char c) {
  return c == ' ' || c == '\n';
}

}  // namespace

std::optional<std::string> edid_monitor_name(std::span<const std::uint8_t> edid) {
  if (edid.size() < kBaseBlockSize ||
      !std::equal(kEdidHeader.begin(), kEdidHeader.end(), edid.begin()))
    return std::nullopt;
  for (std::size_t i = 0; i < kDescriptorCount; ++i) {
    auto d = edid.subspan(kFirstDescriptor + i * kDescriptorSize, kDescriptorSize);
    // A display descriptor has no pixel clock; timing descriptors are skipped.
    if (d[0] != 0 || d[1] != 0 || d[2] != 0 || d[3] != kMonitorNameTag) continue;
    std::string name;
    for (std::uint8_t b : d.subspan(5)) {
      if (b == 0x0a) break;
      if (b < 0x20 || b > 0x7e) return std::nullopt;
      name.push_back(static_cast<char>(b));
    }
    auto first = std::find_if_not(name.begin(), name.end(), is_trimmed);
    auto last = std::find_if_not(name.rbegin(), name.rend(), is_trimmed).base();
    if (first >= last) return std::nullopt;
    return std::string(first, last);
  }
  return std::nullopt;
}

}  // namespace zk::media
