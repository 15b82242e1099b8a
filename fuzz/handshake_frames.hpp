// Shared by the handshake fuzz targets: the input is a run of frames, each a 2-byte big-endian
// length and its bytes; they are fed to one side of the handshake, whose own frames are dropped.
// The side draws its randomness from a fixed source, restarted for every input, so that frames
// recorded from an honest peer against it stay valid: fuzzed inputs then reach the last Noise
// message, the password step's end, ticket checks and the secure channel behind them.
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
#include "zk/net/random.hpp"
#include "zk/net/secure_channel.hpp"
#include "zk/net/signature.hpp"
#include "zk/testsupport/memory_carrier.hpp"

namespace zk::fuzz {

// The same bytes for every input: a fixed xorshift stream.
inline net::RandomFill fixed_random() {
  auto state = std::make_shared<std::uint64_t>(0x9E3779B97F4A7C15ull);
  return [state](std::span<std::uint8_t> out) {
    for (auto& byte : out) {
      std::uint64_t& x = *state;
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      byte = static_cast<std::uint8_t>(x >> 24);
    }
  };
}

inline net::SecretKey key_of(std::uint8_t fill) {
  std::array<std::uint8_t, 32> bytes{};
  bytes.fill(fill);
  return net::SecretKey(bytes);
}

// The server whose tickets the host harness takes, and the clock it checks them by.
inline net::SigningKey harness_server() {
  std::array<std::uint8_t, 32> seed{};
  seed.fill(7);
  return net::SigningKey(seed);
}
inline constexpr std::int64_t kHarnessNow = 1'700'000'000;
inline constexpr const char* kHarnessDevice = "22A44B32X60Z";
inline constexpr const char* kHarnessPassword = "abcdefghj";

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
  for (;;) {
    auto frame = co_await peer.reader->read_frame(net::kMaxFrame);
    if (!frame) co_return;
  }
}

// After a handshake: the frames that are left, as the session's reader would take them.
template <class Receive>
boost::asio::awaitable<void> read_session(net::SecureReceiver& receiver, Receive receive) {
  for (;;) {
    auto message = co_await receiver.recv_bytes();
    if (!message) co_return;
    (void)receive(*message);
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
