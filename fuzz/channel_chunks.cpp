// Arbitrary chunks on a secure channel. The input is a run of records, each a kind byte, a 2-byte
// big-endian length and its bytes: an even kind is sealed under the channel's keys as one chunk
// (its first byte the flag), an odd kind goes as a raw frame. The receiver joins, refuses or
// hands on whole messages, which are then decoded as session messages of both directions. The
// first input byte sets the receive limit, small enough that "message too large" is reached.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include "zk/net/noise_handshake.hpp"
#include "zk/net/secure_channel.hpp"
#include "zk/proto/messages.hpp"
#include "zk/testsupport/memory_carrier.hpp"

namespace {

using zk::net::TransportState;

// One handshake for the whole run; every input starts from copies of its transport states.
const std::pair<TransportState, TransportState>& transports() {
  static const auto pair = [] {
    const std::vector<std::uint8_t> a(32, 0x11), b(32, 0x22), ea(32, 0x33), eb(32, 0x44);
    zk::net::NoiseHandshakeConfig ic;
    ic.static_secret = a;
    ic.ephemeral_secret = std::span<const std::uint8_t>(ea);
    zk::net::NoiseHandshakeConfig rc;
    rc.role = zk::net::NoiseRole::kResponder;
    rc.static_secret = b;
    rc.ephemeral_secret = std::span<const std::uint8_t>(eb);
    auto i = zk::net::HandshakeState::create(ic);
    auto r = zk::net::HandshakeState::create(rc);
    if (!i || !r) std::abort();
    if (!r->read_message(*i->write_message({}))) std::abort();
    if (!i->read_message(*r->write_message({}))) std::abort();
    if (!r->read_message(*i->write_message({}))) std::abort();
    return std::pair<TransportState, TransportState>(*std::move(*i).into_transport(),
                                                     *std::move(*r).into_transport());
  }();
  return pair;
}

std::vector<std::vector<std::uint8_t>> frames_of(std::span<const std::uint8_t> data,
                                                 TransportState sending) {
  std::vector<std::vector<std::uint8_t>> frames;
  std::size_t i = 0;
  while (i + 3 <= data.size()) {
    const std::uint8_t kind = data[i];
    const std::size_t length = (std::size_t{data[i + 1]} << 8) | data[i + 2];
    i += 3;
    const std::size_t take = std::min(length, data.size() - i);
    const auto bytes = data.subspan(i, take);
    i += take;
    if (kind & 1) {
      frames.emplace_back(bytes.begin(), bytes.end());
      continue;
    }
    std::vector<std::uint8_t> frame(bytes.begin(), bytes.end());
    frame.resize(frame.size() + zk::net::kNoiseTagLen);
    if (!sending.encrypt_in_place(frame)) continue;
    frames.push_back(std::move(frame));
  }
  return frames;
}

boost::asio::awaitable<void> send_all(zk::net::Carrier peer,
                                      std::vector<std::vector<std::uint8_t>> frames) {
  for (const auto& frame : frames) {
    if (!co_await peer.writer->write_frame(frame)) co_return;
  }
  co_await peer.writer->shutdown();
}

boost::asio::awaitable<void> receive_all(zk::net::SecureReceiver receiver) {
  for (;;) {
    auto message = co_await receiver.recv_bytes();
    if (!message) co_return;
    (void)zk::proto::receive_from_controller(*message);
    (void)zk::proto::receive_from_host(*message);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  boost::asio::io_context context;
  auto [mine, peer] = zk::testsupport::memory_carrier_pair(context.get_executor());
  auto channel = zk::net::SecureChannel::create(std::move(mine), transports().second);
  channel.receiver.set_message_limit((std::size_t{data[0]} + 1) * 256);
  auto frames = frames_of(std::span(data + 1, size - 1), transports().first);
  boost::asio::co_spawn(context, send_all(std::move(peer), std::move(frames)),
                        boost::asio::detached);
  boost::asio::co_spawn(context, receive_all(std::move(channel.receiver)), boost::asio::detached);
  context.run();
  return 0;
}
