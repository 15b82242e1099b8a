#include "zk/testsupport/memory_channel.hpp"

#include <array>

namespace zk::testsupport {

std::pair<net::SecureChannel, net::SecureChannel> memory_channel_pair(
    boost::asio::any_io_executor executor, std::size_t capacity) {
  std::array<std::uint8_t, net::kNoiseKeyLen> one{};
  std::array<std::uint8_t, net::kNoiseKeyLen> two{};
  one.fill(0x5A);
  two.fill(0xA5);
  auto cipher = [](const std::array<std::uint8_t, net::kNoiseKeyLen>& key) {
    net::CipherState state;
    state.initialize_key(key);
    return state;
  };
  auto [a, b] = memory_carrier_pair(std::move(executor), capacity);
  return {net::SecureChannel::create(std::move(a), net::TransportState(cipher(one), cipher(two))),
          net::SecureChannel::create(std::move(b), net::TransportState(cipher(two), cipher(one)))};
}

}  // namespace zk::testsupport
