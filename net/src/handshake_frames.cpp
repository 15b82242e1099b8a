#include "zk/net/handshake_frames.hpp"

namespace zk::net {

namespace asio = boost::asio;

Error malformed_handshake_message(proto::CodecError cause) {
  return proto::to_error(cause).context("malformed handshake message");
}

asio::awaitable<Result<Frame>> read_plain_frame(CarrierReader& reader) {
  co_return co_await reader.read_frame(kHandshakeFrameLimit);
}

asio::awaitable<Status> write_handshake_frame(CarrierWriter& writer,
                                              const proto::SlotVerdict& verdict) {
  const std::vector<std::uint8_t> frame = proto::encode_slot_verdict(verdict);
  co_return co_await writer.write_frame(frame);
}

asio::awaitable<Result<proto::SlotVerdict>> read_handshake_frame(CarrierReader& reader) {
  auto frame = co_await read_plain_frame(reader);
  if (!frame) co_return fail(std::move(frame.error()));
  auto verdict = proto::decode_slot_verdict(*frame);
  if (!verdict) co_return fail(malformed_handshake_message(verdict.error()));
  co_return std::move(*verdict);
}

asio::awaitable<Status> write_noise_message(CarrierWriter& writer, HandshakeState& state) {
  auto message = state.write_message({});
  if (!message) co_return fail(std::move(message.error()));
  co_return co_await writer.write_frame(*message);
}

asio::awaitable<Status> read_noise_message(CarrierReader& reader, HandshakeState& state) {
  auto frame = co_await read_plain_frame(reader);
  if (!frame) co_return fail(std::move(frame.error()));
  auto payload = state.read_message(*frame);
  if (!payload) {
    co_return fail(Error::format("noise handshake failed: {}", payload.error().short_text()));
  }
  co_return Status{};
}

}  // namespace zk::net
