// Arbitrary controller frames against the host's side of the handshake, which must end with a
// result or an error, never a crash; a handshake that succeeds goes on reading session messages
// from the frames that are left. The first input byte picks the host's configuration: 0, 1 or 2
// password slots (the value modulo 3), ticket access (bit 2) and a session the ticket must name
// (bit 3).
#include <cstddef>
#include <cstdint>
#include <span>

#include "handshake_frames.hpp"
#include "zk/net/password_key.hpp"
#include "zk/net/secure_accept.hpp"
#include "zk/proto/messages.hpp"

namespace {

using zk::fuzz::key_of;

// Made once: Argon2id per input would leave no time for fuzzing.
const zk::net::SecretKey& slot_key(int slot) {
  static const std::array<zk::net::SecretKey, 2> keys = [] {
    const std::array<std::uint8_t, 16> salt{};
    return std::array<zk::net::SecretKey, 2>{
        *zk::net::password_key(zk::fuzz::kHarnessPassword, salt),
        *zk::net::password_key("correct horse battery", salt)};
  }();
  return keys[static_cast<std::size_t>(slot)];
}

zk::net::secure::HostHandshakeConfig config_for(std::uint8_t choice) {
  zk::net::secure::HostHandshakeConfig config;
  config.device_name = "fuzz";
  config.os = "linux";
  config.static_key = key_of(0x11);
  const int slots = choice % 3;
  for (int i = 0; i < slots; ++i)
    config.slot_keys.push_back(slot_key(i));
  if (choice & 0x04) {
    std::optional<std::string> session;
    if (choice & 0x08) session = "session-7";
    config.ticket_check = zk::net::secure::TicketCheck(zk::fuzz::kHarnessDevice, std::move(session),
                                                       zk::fuzz::harness_server().verifying_key(),
                                                       [] { return zk::fuzz::kHarnessNow; });
  }
  config.random = zk::fuzz::fixed_random();
  return config;
}

boost::asio::awaitable<void> accept_one(zk::net::Carrier carrier,
                                        zk::net::secure::HostHandshakeConfig config) {
  auto peer = co_await zk::net::secure::accept(std::move(carrier), std::move(config));
  if (!peer) co_return;
  co_await zk::fuzz::read_session(peer->channel.receiver, [](std::span<const std::uint8_t> m) {
    return zk::proto::receive_from_controller(m);
  });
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
