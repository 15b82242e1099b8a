// Reading and writing the handshake's messages, one carrier frame each. Until the handshake is
// done a frame may be no longer than kHandshakeFrameLimit: the longest honest one is a hello.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "zk/base/error.hpp"
#include "zk/net/carrier.hpp"
#include "zk/net/noise_handshake.hpp"
#include "zk/proto/codec_error.hpp"
#include "zk/proto/handshake_messages.hpp"

namespace zk::net {

inline constexpr std::size_t kHandshakeFrameLimit = 16 * 1024;

// "malformed handshake message", with the codec's error as its cause.
Error malformed_handshake_message(proto::CodecError cause);

// One frame of at most kHandshakeFrameLimit bytes.
boost::asio::awaitable<Result<Frame>> read_plain_frame(CarrierReader& reader);

boost::asio::awaitable<Status> write_handshake_frame(CarrierWriter& writer,
                                                     const proto::SlotVerdict& verdict);
boost::asio::awaitable<Result<proto::SlotVerdict>> read_handshake_frame(CarrierReader& reader);

// The next handshake message with an empty payload, as one frame.
boost::asio::awaitable<Status> write_noise_message(CarrierWriter& writer, HandshakeState& state);
// One frame passed to the handshake state; the payload is dropped. A refused message fails with
// "noise handshake failed: {}".
boost::asio::awaitable<Status> read_noise_message(CarrierReader& reader, HandshakeState& state);

}  // namespace zk::net
