#include "zorvik/host/settings/host_name.hpp"

#include <unistd.h>

#include <array>
#include <climits>
#include <cstddef>

#include "zk/base/utf8.hpp"

namespace zorvik::settings {

std::string device_name_from_host_name(std::optional<std::string_view> host_name) {
  if (!host_name) return "unknown";
  std::string_view name = host_name->substr(0, host_name->find('.'));
  if (name.empty() || !zk::base::is_valid_utf8(name)) return "unknown";
  return std::string(name);
}

std::string default_device_name() {
  std::array<char, HOST_NAME_MAX + 1> buffer{};
  if (gethostname(buffer.data(), buffer.size()) != 0) return device_name_from_host_name({});
  // A name that fills the buffer may lack its terminator.
  buffer.back() = '\0';
  return device_name_from_host_name(std::string_view(buffer.data()));
}

}  // namespace zorvik::settings
