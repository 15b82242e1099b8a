// Session messages as the two sides send and receive them: the encoded form, the rules for
// peers of older protocol numbers, and what a receiver does with bytes it cannot read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zk/proto/codec.hpp"
#include "zk/proto/codec_error.hpp"
#include "zk/proto/controller_to_host.hpp"
#include "zk/proto/host_to_controller.hpp"

namespace zk::proto {

// Built once, in the message sources.
extern template std::vector<std::uint8_t> encode(const ControllerToHost&);
extern template std::vector<std::uint8_t> encode(const HostToController&);
extern template std::expected<ControllerToHost, CodecError> decode<ControllerToHost>(
    std::span<const std::uint8_t>, std::size_t);
extern template std::expected<HostToController, CodecError> decode<HostToController>(
    std::span<const std::uint8_t>, std::size_t);

// Decode one whole received message. Beyond the codec's rules, a message carrying a float that
// is not finite (a position, a scroll step, a mark, a processor use) fails with DecodeFailed, so
// no later code turns NaN or infinity into an integer, and so does one whose lists, texts and
// byte strings would take more than the receiving side's decode budget (message_limits.hpp).
std::expected<ControllerToHost, CodecError> decode_controller_to_host(
    std::span<const std::uint8_t> bytes);
std::expected<HostToController, CodecError> decode_host_to_controller(
    std::span<const std::uint8_t> bytes);

// The message to send to a host whose protocol in use is `protocol`, possibly changed, or
// nothing when that host must not get it. The controller's writer asks this for every message.
std::optional<ControllerToHost> for_peer_version(const ControllerToHost& message,
                                                 std::uint16_t protocol);

// The host's counterpart: the message a controller of protocol `protocol` may receive, possibly
// changed, or nothing. Gates that depend on more than the protocol (whether the file-access
// state changed, whether the host keeps logs) stay with the code that makes the message.
std::optional<HostToController> for_controller_version(const HostToController& message,
                                                       std::uint16_t protocol);

// Told to the person at the host when a picture cannot go to a controller below protocol 15.
std::string too_old_for_pictures_text(std::string_view controller_name);

// A received message after the receiver's rule: the message to act on, or nothing. A message
// that does not decode is dropped with `debug_line` for the session's debug log, and the
// session goes on; a message that is dropped by design leaves `debug_line` empty.
template <class Message>
struct Received {
  std::optional<Message> message;
  std::string debug_line;
};

Received<ControllerToHost> receive_from_controller(std::span<const std::uint8_t> bytes);
// LegacyPoint is dropped without a line.
Received<HostToController> receive_from_host(std::span<const std::uint8_t> bytes);

// The debug lines of the two receivers for a message they cannot decode.
std::string ignored_from_controller_line(CodecError error);
std::string ignored_from_host_line(std::size_t size, CodecError error);

}  // namespace zk::proto
