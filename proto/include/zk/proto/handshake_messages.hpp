// The records of the session handshake: the plain hellos, the password step and the host's
// verdict. Each travels as one frame; a `VersionInfo` follows each hello in the same frame.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include <boost/describe/class.hpp>
#include <boost/describe/enum.hpp>

#include "zk/proto/codec_error.hpp"
#include "zk/proto/host_records.hpp"
#include "zk/proto/version.hpp"

namespace zk::proto {

inline constexpr std::size_t kSaltLen = 16;
inline constexpr std::size_t kConfirmationLen = 32;
// A controller refuses a host that offers more slots: each would test another password guess.
inline constexpr std::uint8_t kMaxPasswordSlots = 2;

// A one-value enumeration, reserved for later use; any other value makes a hello malformed.
enum class HelloTag : std::uint8_t { Basic = 0 };
BOOST_DESCRIBE_ENUM(HelloTag, Basic)

struct HostHello {
  std::uint16_t protocol = kHelloProtocol;
  std::string device_name;
  std::string os;
  std::uint8_t slot_count = 0;
  bool ticket_access = false;
  std::array<std::uint8_t, kSaltLen> salt{};
  std::vector<HelloTag> tags{HelloTag::Basic};

  // The host's first frame: this hello followed by `version`.
  static std::vector<std::uint8_t> encode_with_version(const HostHello& hello,
                                                       const VersionInfo& version);
  bool operator==(const HostHello&) const = default;
};
BOOST_DESCRIBE_STRUCT(HostHello, (),
                      (protocol, device_name, os, slot_count, ticket_access, salt, tags))

struct PasswordAuth {
  bool operator==(const PasswordAuth&) const = default;
};
BOOST_DESCRIBE_STRUCT(PasswordAuth, (), ())

// A server-signed ticket as the server issued it: the encoded claims and their signature.
struct TicketAuth {
  std::vector<std::uint8_t> body;
  std::vector<std::uint8_t> signature;
  bool operator==(const TicketAuth&) const = default;
};
BOOST_DESCRIBE_STRUCT(TicketAuth, (), (body, signature))

using ClientAuth = std::variant<PasswordAuth, TicketAuth>;

struct ClientHello {
  std::uint16_t protocol = kHelloProtocol;
  std::string name;
  ClientAuth auth;
  std::vector<HelloTag> tags{HelloTag::Basic};

  static std::vector<std::uint8_t> encode_with_version(const ClientHello& hello,
                                                       const VersionInfo& version);
  bool operator==(const ClientHello&) const = default;
};
BOOST_DESCRIBE_STRUCT(ClientHello, (), (protocol, name, auth, tags))

// One SPAKE2 message per password slot, slot 0 first.
using SpakeMessages = std::vector<std::vector<std::uint8_t>>;
// One confirmation per password slot, slot 0 first.
using SlotConfirmations = std::vector<std::array<std::uint8_t, kConfirmationLen>>;

struct SlotVerdict {
  std::optional<std::uint8_t> slot;
  std::optional<std::string> reason;
  bool operator==(const SlotVerdict&) const = default;
};
BOOST_DESCRIBE_STRUCT(SlotVerdict, (), (slot, reason))

struct HandshakeAccepted {
  AccessLevel level = AccessLevel::View;
  bool operator==(const HandshakeAccepted&) const = default;
};
BOOST_DESCRIBE_STRUCT(HandshakeAccepted, (), (level))

struct HandshakeRejected {
  std::string reason;
  bool operator==(const HandshakeRejected&) const = default;
};
BOOST_DESCRIBE_STRUCT(HandshakeRejected, (), (reason))

// The host's final verdict, the first message of the secure channel.
using HandshakeResult = std::variant<HandshakeAccepted, HandshakeRejected>;

// A hello and the `VersionInfo` that followed it, if one came and decoded.
template <class Hello>
struct HelloFrame {
  Hello hello;
  std::optional<VersionInfo> version;
};

// A `VersionInfo` that does not decode counts as none; bytes after it are ignored.
std::expected<HelloFrame<HostHello>, CodecError> decode_host_hello_frame(
    std::span<const std::uint8_t> frame);
std::expected<HelloFrame<ClientHello>, CodecError> decode_client_hello_frame(
    std::span<const std::uint8_t> frame);

// Each record is read from the start of its frame; bytes after it are ignored.
std::vector<std::uint8_t> encode_spake2_messages(const SpakeMessages& messages);
std::expected<SpakeMessages, CodecError> decode_spake2_messages(std::span<const std::uint8_t> b);
std::vector<std::uint8_t> encode_slot_confirmations(const SlotConfirmations& confirmations);
std::expected<SlotConfirmations, CodecError> decode_slot_confirmations(
    std::span<const std::uint8_t> bytes);
std::vector<std::uint8_t> encode_slot_verdict(const SlotVerdict& verdict);
std::expected<SlotVerdict, CodecError> decode_slot_verdict(std::span<const std::uint8_t> bytes);
std::vector<std::uint8_t> encode_handshake_result(const HandshakeResult& result);
std::expected<HandshakeResult, CodecError> decode_handshake_result(
    std::span<const std::uint8_t> bytes);
std::vector<std::uint8_t> encode_version_info(const VersionInfo& version);
std::expected<VersionInfo, CodecError> decode_version_info(std::span<const std::uint8_t> bytes);

}  // namespace zk::proto
