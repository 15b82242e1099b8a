#include "zorvik/gui/support/connect_target.hpp"

#include <charconv>

#include "zk/proto/device_id.hpp"

namespace zorvik::gui::support {

namespace {

bool is_port(std::string_view text) {
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc{} && end == text.data() + text.size() && value >= 1 && value <= 65535;
}

// "name:port", "1.2.3.4:port" or "[v6]:port", without spaces.
bool is_address(std::string_view text) {
  if (text.find_first_of(" \t") != std::string_view::npos) return false;
  const auto colon = text.rfind(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  const std::string_view host = text.substr(0, colon);
  if (host.front() == '[') {
    if (host.back() != ']' || host.size() < 3) return false;
  } else if (host.find(':') != std::string_view::npos) {
    return false;
  }
  return is_port(text.substr(colon + 1));
}

}  // namespace

std::optional<zk::client::Route> connect_route(std::string_view text, const std::string& relay) {
  if (auto id = zk::proto::parse_device_id(text))
    return zk::client::routes::PublicRelay{relay, *id, std::nullopt};
  if (is_address(text)) return zk::client::routes::Direct{std::string(text), ""};
  return std::nullopt;
}

}  // namespace zorvik::gui::support
