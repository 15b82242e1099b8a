// Arbitrary controller frames against the host's side of the handshake, which must end with a
// result or an error, never a crash. The first input byte picks the host's configuration.
#include <cstddef>
#include <cstdint>
#include <span>

#include "handshake_frames.hpp"
#include "zk/net/secure_accept.hpp"
#include "zk/net/signature.hpp"

namespace {

zk::net::SecretKey key_of(std::uint8_t fill) {
  std::array<std::uint8_t, 32> bytes{};
  bytes.fill(fill);
  return zk::net::SecretKey(bytes);
}

zk::net::secure::HostHandshakeConfig config_for(std::uint8_t choice) {
  zk::net::secure::HostHandshakeConfig config;
  config.device_name = "fuzz";
  config.os = "linux";
  config.static_key = key_of(0x11);
  const std::size_t slots = choice % 3;
  for (std::size_t i = 0; i < slots; ++i)
    config.slot_keys.push_back(key_of(0x40 + i));
  if (choice & 0x04) {
    std::array<std::uint8_t, 32> seed{};
    seed.fill(7);
    const zk::net::SigningKey server(seed);
    config.ticket_check =
        zk::net::secure::TicketCheck{"22A44B32X60Z", std::nullopt, server.verifying_key()};
  }
  return config;
}

boost::asio::awaitable<void> accept_one(zk::net::Carrier carrier,
                                        zk::net::secure::HostHandshakeConfig config) {
  auto peer = co_await zk::net::secure::accept(std::move(carrier), std::move(config));
  (void)peer;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  auto config = config_for(data[0]);
  zk::fuzz::run_against_frames(std::span(data + 1, size - 1), [&](zk::net::Carrier carrier) {
    return accept_one(std::move(carrier), std::move(config));
  });
  return 0;
}
