#include "zk/net/secure_channel.hpp"

#include <algorithm>
#include <mutex>
#include <utility>

#include "zk/base/log.hpp"
#include "zk/proto/messages.hpp"

namespace zk::net {

namespace asio = boost::asio;

namespace {

constexpr std::size_t kJoinStart = 16 * kChunkSize;

}  // namespace

struct SharedTransport {
  explicit SharedTransport(TransportState s) : state(std::move(s)) {}
  std::mutex mutex;
  TransportState state;
};

SecureReceiver::SecureReceiver(std::unique_ptr<CarrierReader> reader,
                               std::shared_ptr<SharedTransport> t)
    : reader_(std::move(reader)), transport_(std::move(t)) {}
SecureReceiver::SecureReceiver(SecureReceiver&&) noexcept = default;
SecureReceiver& SecureReceiver::operator=(SecureReceiver&&) noexcept = default;
SecureReceiver::~SecureReceiver() = default;

SecureSender::SecureSender(std::unique_ptr<CarrierWriter> writer,
                           std::shared_ptr<SharedTransport> t)
    : writer_(std::move(writer)), transport_(std::move(t)) {}
SecureSender::SecureSender(SecureSender&&) noexcept = default;
SecureSender& SecureSender::operator=(SecureSender&&) noexcept = default;
SecureSender::~SecureSender() = default;

SecureChannel SecureChannel::create(Carrier carrier, TransportState transport) {
  auto shared = std::make_shared<SharedTransport>(std::move(transport));
  return SecureChannel{SecureReceiver(std::move(carrier.reader), shared),
                       SecureSender(std::move(carrier.writer), shared)};
}

asio::awaitable<Result<std::vector<std::uint8_t>>> SecureReceiver::recv_bytes() {
  std::vector<std::uint8_t> message;
  std::size_t counted = 0;
  for (;;) {
    // Decrypted where the carrier holds it; only the data part is copied, into the message.
    auto frame = co_await reader_->read_frame_view(kMaxFrame);
    if (!frame) co_return fail(std::move(frame.error()));
    Status decrypted;
    {
      std::lock_guard lock(transport_->mutex);
      decrypted = transport_->state.decrypt_in_place(*frame);
    }
    if (!decrypted) co_return fail(std::move(decrypted.error()).context("decrypt failed"));
    const std::span<const std::uint8_t> plaintext = frame->first(frame->size() - kNoiseTagLen);
    if (plaintext.empty()) co_return fail(Error::from_text("empty frame"));
    const bool more = plaintext[0] != 0;
    const auto data = plaintext.subspan(1);
    if (!more && message.empty()) co_return std::vector<std::uint8_t>(data.begin(), data.end());
    // A message of several chunks starts with room for several: fewer moves as it grows.
    if (message.capacity() == 0) message.reserve(kJoinStart);
    message.insert(message.end(), data.begin(), data.end());
    if (!more) break;
    counted += frame->size();
    if (counted > limit_) co_return fail(Error::from_text("message too large"));
  }
  co_return message;
}

asio::awaitable<Status> SecureSender::send(const proto::HostToController& message) {
  const std::vector<std::uint8_t> bytes = proto::encode(message);
  co_return co_await send_bytes(bytes);
}

asio::awaitable<Status> SecureSender::send_bytes(std::span<const std::uint8_t> message) {
  if (message.empty()) co_return co_await send_chunk({}, false);
  for (std::size_t start = 0; start < message.size(); start += kChunkSize) {
    const std::size_t length = std::min(kChunkSize, message.size() - start);
    const bool more = start + length < message.size();
    if (auto sent = co_await send_chunk(message.subspan(start, length), more); !sent) {
      co_return sent;
    }
  }
  co_return Status{};
}

asio::awaitable<Status> SecureSender::send_chunk(std::span<const std::uint8_t> data, bool more) {
  // Sized once; the chunk's bytes overwrite it and nothing is zero-filled per chunk.
  if (buffer_.size() < kNoiseMaxMessageLen) buffer_.resize(kNoiseMaxMessageLen);
  if (data.size() > TransportState::kMaxPlaintextLen - 1) {
    co_return fail(
        Error::format("message of {} bytes is larger than a Noise message", data.size() + 1));
  }
  buffer_[0] = more ? 1 : 0;
  std::copy(data.begin(), data.end(), buffer_.begin() + 1);
  const std::span<std::uint8_t> message(buffer_.data(), 1 + data.size() + kNoiseTagLen);
  Status encrypted;
  {
    std::lock_guard lock(transport_->mutex);
    encrypted = transport_->state.encrypt_in_place(message);
  }
  if (!encrypted) co_return encrypted;
  co_return co_await writer_->write_frame(message);
}

asio::awaitable<void> SecureSender::shutdown() {
  co_await writer_->shutdown();
}

}  // namespace zk::net
