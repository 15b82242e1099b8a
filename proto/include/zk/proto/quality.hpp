// The video quality presets a controller chooses from; also a settings value, written by name.
#pragma once

#include <cstdint>

#include <boost/describe/enum.hpp>

namespace zk::proto {

enum class Quality : std::uint8_t { Speed, Balanced, Quality };
BOOST_DESCRIBE_ENUM(Quality, Speed, Balanced, Quality)

}  // namespace zk::proto
