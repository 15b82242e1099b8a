// The settings' two presets that session windows apply: picture quality and clipboard direction.
#pragma once

#include <cstdint>

#include <boost/describe/enum.hpp>

#include "zk/proto/quality.hpp"

namespace zorvik::settings {

// "Speed", "Balanced", "Quality": the preset session windows ask of hosts.
using Quality = zk::proto::Quality;

enum class ClipboardMode : std::uint8_t { Off, ToRemote, FromRemote, BothWays };
BOOST_DESCRIBE_ENUM(ClipboardMode, Off, ToRemote, FromRemote, BothWays)

}  // namespace zorvik::settings
