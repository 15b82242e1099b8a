// Arbitrary host frames against the controller's side of the handshake, which must end with a
// result or an error, never a crash. A first input byte of 'P' makes the controller type a
// password (slow: one Argon2id per input); anything else offers a ticket.
#include <cstddef>
#include <cstdint>
#include <span>

#include "handshake_frames.hpp"
#include "zk/net/secure_connect.hpp"

namespace {

boost::asio::awaitable<void> connect_one(zk::net::Carrier carrier,
                                         zk::net::secure::ConnectCredential credential,
                                         std::optional<std::vector<std::uint8_t>> expected) {
  std::array<std::uint8_t, 32> key{};
  key.fill(0x22);
  auto host = co_await zk::net::secure::connect(std::move(carrier), "fuzz", zk::net::SecretKey(key),
                                                std::move(credential), std::move(expected));
  (void)host;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  zk::net::secure::ConnectCredential credential;
  if (data[0] == 'P') {
    credential = zk::net::secure::PasswordCredential{"abcdefghj"};
  } else {
    credential = zk::net::secure::TicketCredential{{{1, 2, 3}, std::vector<std::uint8_t>(64, 9)}};
  }
  std::optional<std::vector<std::uint8_t>> expected;
  if (data[0] & 0x01) expected = std::vector<std::uint8_t>(32, 5);
  zk::fuzz::run_against_frames(std::span(data + 1, size - 1), [&](zk::net::Carrier carrier) {
    return connect_one(std::move(carrier), std::move(credential), std::move(expected));
  });
  return 0;
}
