// The encrypted channel a finished handshake leaves: whole messages of any length, cut into
// flagged chunks of 65,000 bytes, each chunk one Noise transport message in one carrier frame.
// The receiving and the sending half run in two tasks; they share only the transport state,
// locked for one chunk's encryption or decryption and never across carrier input or output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "zk/base/error.hpp"
#include "zk/net/carrier.hpp"
#include "zk/net/noise_crypto.hpp"
#include "zk/net/noise_transport.hpp"
#include "zk/proto/host_to_controller.hpp"
#include "zk/proto/message_limits.hpp"

namespace zk::net {

inline constexpr std::size_t kChunkSize = 65000;
inline constexpr std::size_t kMaxMessage = proto::kMaxMessage;

struct SharedTransport;

class SecureReceiver {
 public:
  SecureReceiver(std::unique_ptr<CarrierReader> reader, std::shared_ptr<SharedTransport> t);
  SecureReceiver(SecureReceiver&&) noexcept;
  SecureReceiver& operator=(SecureReceiver&&) noexcept;
  ~SecureReceiver();

  // The next whole message. After an error the channel is not to be used again.
  boost::asio::awaitable<Result<std::vector<std::uint8_t>>> recv_bytes();

  // A message whose chunks announce more after `limit` bytes, each chunk counted with its
  // overhead (so a run of empty chunks costs too), ends with "message too large". kMaxMessage
  // unless the side sets its own (proto/message_limits.hpp).
  void set_message_limit(std::size_t limit) { limit_ = limit; }
  std::size_t message_limit() const { return limit_; }

 private:
  std::unique_ptr<CarrierReader> reader_;
  std::shared_ptr<SharedTransport> transport_;
  std::size_t limit_ = kMaxMessage;
};

class SecureSender {
 public:
  SecureSender(std::unique_ptr<CarrierWriter> writer, std::shared_ptr<SharedTransport> t);
  SecureSender(SecureSender&&) noexcept;
  SecureSender& operator=(SecureSender&&) noexcept;
  ~SecureSender();

  // Sends one encoded message; returns when every chunk is written, or with the first error
  // (chunks already written stay written).
  boost::asio::awaitable<Status> send_bytes(std::span<const std::uint8_t> message);
  // Encodes a host message and sends it; an encoding failure sends nothing.
  boost::asio::awaitable<Status> send(const proto::HostToController& message);
  // Encrypts and writes one chunk: the flag byte (1 more, 0 last), then the data part.
  boost::asio::awaitable<Status> send_chunk(std::span<const std::uint8_t> data, bool more);
  // Ends the carrier's sending direction; the receiving half keeps working.
  boost::asio::awaitable<void> shutdown();

 private:
  std::unique_ptr<CarrierWriter> writer_;
  std::shared_ptr<SharedTransport> transport_;
  // One Noise message: the chunk is laid out and encrypted here, in place.
  std::vector<std::uint8_t> buffer_;
};

struct SecureChannel {
  SecureReceiver receiver;
  SecureSender sender;

  static SecureChannel create(Carrier carrier, TransportState transport);
};

}  // namespace zk::net
