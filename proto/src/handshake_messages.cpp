#include "zk/proto/handshake_messages.hpp"

#include "zk/proto/codec.hpp"

namespace zk::proto {

namespace {

template <class Hello>
std::vector<std::uint8_t> encode_hello(const Hello& hello, const VersionInfo& version) {
  std::vector<std::uint8_t> frame = encode(hello);
  const std::vector<std::uint8_t> tail = encode(version);
  frame.insert(frame.end(), tail.begin(), tail.end());
  return frame;
}

template <class Hello>
std::expected<HelloFrame<Hello>, CodecError> decode_hello(std::span<const std::uint8_t> frame) {
  auto hello = decode_prefix<Hello>(frame);
  if (!hello) return std::unexpected(hello.error());
  HelloFrame<Hello> out{std::move(hello->value), std::nullopt};
  const auto rest = frame.subspan(hello->consumed);
  if (!rest.empty()) {
    // Peers that predate the version record may put anything here; it is not an error.
    if (auto version = decode<VersionInfo>(rest)) out.version = std::move(*version);
  }
  return out;
}

}  // namespace

std::vector<std::uint8_t> HostHello::encode_with_version(const HostHello& hello,
                                                         const VersionInfo& version) {
  return encode_hello(hello, version);
}

std::vector<std::uint8_t> ClientHello::encode_with_version(const ClientHello& hello,
                                                           const VersionInfo& version) {
  return encode_hello(hello, version);
}

std::expected<HelloFrame<HostHello>, CodecError> decode_host_hello_frame(
    std::span<const std::uint8_t> frame) {
  return decode_hello<HostHello>(frame);
}

std::expected<HelloFrame<ClientHello>, CodecError> decode_client_hello_frame(
    std::span<const std::uint8_t> frame) {
  return decode_hello<ClientHello>(frame);
}

std::vector<std::uint8_t> encode_spake2_messages(const SpakeMessages& messages) {
  return encode(messages);
}

std::expected<SpakeMessages, CodecError> decode_spake2_messages(std::span<const std::uint8_t> b) {
  return decode<SpakeMessages>(b);
}

std::vector<std::uint8_t> encode_slot_confirmations(const SlotConfirmations& confirmations) {
  return encode(confirmations);
}

std::expected<SlotConfirmations, CodecError> decode_slot_confirmations(
    std::span<const std::uint8_t> bytes) {
  return decode<SlotConfirmations>(bytes);
}

std::vector<std::uint8_t> encode_slot_verdict(const SlotVerdict& verdict) {
  return encode(verdict);
}

std::expected<SlotVerdict, CodecError> decode_slot_verdict(std::span<const std::uint8_t> bytes) {
  return decode<SlotVerdict>(bytes);
}

std::vector<std::uint8_t> encode_handshake_result(const HandshakeResult& result) {
  return encode(result);
}

std::expected<HandshakeResult, CodecError> decode_handshake_result(
    std::span<const std::uint8_t> bytes) {
  return decode<HandshakeResult>(bytes);
}

std::vector<std::uint8_t> encode_version_info(const VersionInfo& version) {
  return encode(version);
}

std::expected<VersionInfo, CodecError> decode_version_info(std::span<const std::uint8_t> bytes) {
  return decode<VersionInfo>(bytes);
}

}  // namespace zk::proto
