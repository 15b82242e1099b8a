// Two carriers joined back to back in memory: what one writes, the other reads, frame by frame.
// Tests run handshakes and channels on them without sockets, and put tampering relays between.
#pragma once

#include <cstddef>
#include <utility>

#include <boost/asio/any_io_executor.hpp>

#include "zk/net/carrier.hpp"

namespace zk::testsupport {

inline constexpr std::size_t kMemoryCarrierFrames = 4096;

// Each direction holds up to `capacity` frames before a write waits. A shut-down or dropped
// writer makes the other side's reads end with "connection closed" after the frames already
// written; a dropped reader makes the other side's writes fail the same way.
std::pair<net::Carrier, net::Carrier> memory_carrier_pair(
    boost::asio::any_io_executor executor, std::size_t capacity = kMemoryCarrierFrames);

}  // namespace zk::testsupport
