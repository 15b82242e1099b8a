// Shared by the handshake fuzz targets: the input is a run of frames, each a 2-byte big-endian
// length and its bytes; they are fed to one side of the handshake, whose own frames are dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include "zk/net/carrier.hpp"
#include "zk/testsupport/memory_carrier.hpp"

namespace zk::fuzz {

inline std::vector<std::vector<std::uint8_t>> split_frames(std::span<const std::uint8_t> data) {
  std::vector<std::vector<std::uint8_t>> frames;
  std::size_t i = 0;
  while (i + 2 <= data.size()) {
    const std::size_t length = (std::size_t{data[i]} << 8) | data[i + 1];
    i += 2;
    const std::size_t take = std::min(length, data.size() - i);
    frames.emplace_back(data.begin() + static_cast<std::ptrdiff_t>(i),
                        data.begin() + static_cast<std::ptrdiff_t>(i + take));
    i += take;
  }
  return frames;
}

inline boost::asio::awaitable<void> feed(net::Carrier peer,
                                         std::vector<std::vector<std::uint8_t>> frames) {
  for (const auto& frame : frames) {
    if (!co_await peer.writer->write_frame(frame)) co_return;
  }
  co_await peer.writer->shutdown();
  // Drain what the side under test writes until it gives up.
  while (co_await peer.reader->read_frame(net::kMaxFrame)) {
  }
}

// Runs `side` (given its carrier) against the frames; returns when both have ended.
template <class Side>
void run_against_frames(std::span<const std::uint8_t> data, Side side) {
  boost::asio::io_context context;
  auto [mine, peer] = testsupport::memory_carrier_pair(context.get_executor());
  boost::asio::co_spawn(context, feed(std::move(peer), split_frames(data)), boost::asio::detached);
  boost::asio::co_spawn(context, side(std::move(mine)), boost::asio::detached);
  context.run();
}

}  // namespace zk::fuzz
