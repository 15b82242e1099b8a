// Two secure channels joined back to back in memory, keyed without a handshake: for tests of
// what runs on a channel once it stands (writers, readers, session loops).
#pragma once

#include <cstddef>
#include <utility>

#include <boost/asio/any_io_executor.hpp>

#include "zk/net/secure_channel.hpp"
#include "zk/testsupport/memory_carrier.hpp"

namespace zk::testsupport {

std::pair<net::SecureChannel, net::SecureChannel> memory_channel_pair(
    boost::asio::any_io_executor executor, std::size_t capacity = kMemoryCarrierFrames);

}  // namespace zk::testsupport
