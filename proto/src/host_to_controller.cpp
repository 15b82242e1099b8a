#include <fmt/format.h>

#include "finite.hpp"
#include "zk/proto/message_limits.hpp"
#include "zk/proto/messages.hpp"
#include "zk/proto/version.hpp"

namespace zk::proto {

template std::vector<std::uint8_t> encode(const HostToController&);
template std::expected<HostToController, CodecError> decode<HostToController>(
    std::span<const std::uint8_t>, std::size_t);

namespace {

// The lowest controller protocol that gets each message; 0 for every controller.
std::uint16_t min_protocol(const HostToController& message) {
  return std::visit(
      [](const auto& m) -> std::uint16_t {
        using M = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<M, to_controller::ChatName> ||
                      std::is_same_v<M, to_controller::ControlRequest>) {
          return kAskControlProtocol;
        } else if constexpr (std::is_same_v<M, to_controller::FileAccess>) {
          return kFileAccessProtocol;
        } else if constexpr (std::is_same_v<M, to_controller::Handover>) {
          return kHandoverProtocol;
        } else if constexpr (std::is_same_v<M, to_controller::SkipKeyRemaps>) {
          return kKeyRemapsProtocol;
        } else if constexpr (std::is_same_v<M, to_controller::KeepsLog>) {
          return kKeepsLogProtocol;
        } else if constexpr (std::is_same_v<M, to_controller::ChatPicture>) {
          return kPicturesToControllerProtocol;
        } else if constexpr (std::is_same_v<M, to_controller::ClipboardInfo> ||
                             std::is_same_v<M, to_controller::ClipboardChunk> ||
                             std::is_same_v<M, to_controller::ClipboardResult>) {
          return kClipboardPiecesProtocol;
        } else if constexpr (std::is_same_v<M, to_controller::CpuUsage>) {
          return kCpuUsageProtocol;
        } else {
          return 0;
        }
      },
      message);
}

}  // namespace

std::optional<HostToController> for_controller_version(const HostToController& message,
                                                       std::uint16_t protocol) {
  if (protocol < min_protocol(message)) return std::nullopt;
  if (const auto* annotate = std::get_if<to_controller::Annotate>(&message)) {
    const auto* mark = std::get_if<Mark>(&annotate->annotate);
    if (protocol < kAnnotateAreaProtocol && mark != nullptr && mark->tool == MarkTool::Area) {
      Mark changed = *mark;
      changed.tool = MarkTool::Rectangle;
      return to_controller::Annotate{changed};
    }
  }
  return message;
}

std::string too_old_for_pictures_text(std::string_view controller_name) {
  return fmt::format(
      "{}'s Zorvik is too old for pictures from this computer: it needs 0.41 or later",
      controller_name);
}

std::expected<HostToController, CodecError> decode_host_to_controller(
    std::span<const std::uint8_t> bytes) {
  auto message = decode<HostToController>(bytes, kControllerDecodeBudget);
  if (message && !detail::all_finite(*message)) return std::unexpected(CodecError::DecodeFailed);
  return message;
}

std::string ignored_from_host_line(std::size_t size, CodecError error) {
  return fmt::format("ignoring a message this version does not understand ({} bytes): {}", size,
                     codec_error_text(error));
}

Received<HostToController> receive_from_host(std::span<const std::uint8_t> bytes) {
  auto message = decode_host_to_controller(bytes);
  if (!message) return {std::nullopt, ignored_from_host_line(bytes.size(), message.error())};
  if (std::holds_alternative<to_controller::LegacyPoint>(*message)) return {};
  return {std::move(*message), {}};
}

}  // namespace zk::proto
