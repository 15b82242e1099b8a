// The name a fresh computer is shown under: its DNS host name.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zorvik::settings {

// The host name up to its first dot; "unknown" when there is none or it is not UTF-8.
std::string device_name_from_host_name(std::optional<std::string_view> host_name);

// The name of this computer, from gethostname().
std::string default_device_name();

}  // namespace zorvik::settings
