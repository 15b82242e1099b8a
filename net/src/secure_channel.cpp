#include "zk/net/secure_channel.hpp"

#include <mutex>
#include <utility>

#include "zk/base/log.hpp"
#include "zk/proto/messages.hpp"

namespace zk::net {

namespace asio = boost::asio;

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
  // The chunks are kept apart and joined once at the end: growing one buffer chunk by chunk
  // would copy a large message several times over and touch fresh memory at every step.
  std::vector<std::vector<std::uint8_t>> chunks;
  std::size_t total = 0;
  for (;;) {
    auto frame = co_await reader_->read_frame(kMaxFrame);
    if (!frame) co_return fail(std::move(frame.error()));
    std::vector<std::uint8_t> plaintext;
    plaintext.reserve(frame->size());
    Status decrypted;
    {
      std::lock_guard lock(transport_->mutex);
      decrypted = transport_->state.decrypt(*frame, plaintext);
    }
    if (!decrypted) co_return fail(std::move(decrypted.error()).context("decrypt failed"));
    if (plaintext.empty()) co_return fail(Error::from_text("empty frame"));
    const bool more = plaintext[0] != 0;
    total += plaintext.size() - 1;
    chunks.push_back(std::move(plaintext));
    if (!more) break;
    if (total > kMaxMessage) co_return fail(Error::from_text("message too large"));
  }
  if (chunks.size() == 1) {
    std::vector<std::uint8_t>& only = chunks.front();
    only.erase(only.begin());
    co_return std::move(only);
  }
  std::vector<std::uint8_t> message;
  message.reserve(total);
  for (const auto& chunk : chunks)
    message.insert(message.end(), chunk.begin() + 1, chunk.end());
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
  plaintext_.clear();
  plaintext_.push_back(more ? 1 : 0);
  plaintext_.insert(plaintext_.end(), data.begin(), data.end());
  ciphertext_.clear();
  ciphertext_.reserve(kNoiseMaxMessageLen);
  Status encrypted;
  {
    std::lock_guard lock(transport_->mutex);
    encrypted = transport_->state.encrypt(plaintext_, ciphertext_);
  }
  if (!encrypted) co_return encrypted;
  co_return co_await writer_->write_frame(ciphertext_);
}

asio::awaitable<void> SecureSender::shutdown() {
  co_await writer_->shutdown();
}

}  // namespace zk::net
