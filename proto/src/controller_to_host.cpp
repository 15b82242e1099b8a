#include <fmt/format.h>

#include "finite.hpp"
#include "zk/proto/message_limits.hpp"
#include "zk/proto/messages.hpp"

namespace zk::proto {

template std::vector<std::uint8_t> encode(const ControllerToHost&);
template std::expected<ControllerToHost, CodecError> decode<ControllerToHost>(
    std::span<const std::uint8_t>, std::size_t);

namespace {

// The lowest host protocol that knows each message from SetMaxFps on; older ones are known to
// every host.
constexpr std::uint16_t kMinProtocol[] = {
    4,   // SetMaxFps
    4,   // SetSound
    5,   // TerminalInput
    5,   // TerminalResize
    6,   // UploadTo
    7,   // PointerMoveBy
    7,   // AskControl
    7,   // AnswerQuestion
    8,   // FilesOnly
    11,  // SkipKeyRemaps
    12,  // ChatPicture
    13,  // KeepsLog
    14,  // Annotate
    16,  // ClipboardSetup
    16,  // ClipboardChunk
    16,  // GetClipboard
    16,  // ClearClipboard
    16,  // AskClipboard
};
constexpr std::size_t kFirstGated = 18;
static_assert(kFirstGated + std::size(kMinProtocol) == std::variant_size_v<ControllerToHost>);

// Keys from PrintScreen on arrived with protocol 2.
constexpr int kFirstNewKey = static_cast<int>(Key::PrintScreen);
constexpr std::uint16_t kAnnotateAreaProtocol = 18;

// What an older host gets instead of a newer key; nothing when it has no equivalent.
std::optional<Key> older_key(Key key) {
  switch (key) {
    case Key::RightShift:
      return Key::Shift;
    case Key::RightControl:
      return Key::Control;
    case Key::RightAlt:
      return Key::Alt;
    case Key::RightMeta:
      return Key::Meta;
    case Key::NumpadDecimal:
      return Key::Period;
    case Key::NumpadSubtract:
      return Key::Minus;
    case Key::NumpadDivide:
      return Key::Slash;
    case Key::NumpadEnter:
      return Key::Enter;
    default:
      break;
  }
  auto k = static_cast<int>(key);
  if (k >= static_cast<int>(Key::Numpad0) && k <= static_cast<int>(Key::Numpad9)) {
    return static_cast<Key>(k - static_cast<int>(Key::Numpad0) + static_cast<int>(Key::Num0));
  }
  return std::nullopt;
}

}  // namespace

std::optional<ControllerToHost> for_peer_version(const ControllerToHost& message,
                                                 std::uint16_t protocol) {
  if (const auto* event = std::get_if<to_host::KeyEvent>(&message)) {
    std::uint16_t needed = static_cast<int>(event->key) < kFirstNewKey ? 1 : 2;
    if (protocol >= needed) return message;
    auto replacement = older_key(event->key);
    if (!replacement) return std::nullopt;
    return to_host::KeyEvent{*replacement, event->down};
  }
  if (const auto* annotate = std::get_if<to_host::Annotate>(&message)) {
    if (protocol < 14) return std::nullopt;
    const auto* mark = std::get_if<Mark>(&annotate->annotate);
    if (protocol < kAnnotateAreaProtocol && mark != nullptr && mark->tool == MarkTool::Area) {
      Mark changed = *mark;
      changed.tool = MarkTool::Rectangle;
      return to_host::Annotate{changed};
    }
    return message;
  }
  std::size_t index = message.index();
  if (index >= kFirstGated && protocol < kMinProtocol[index - kFirstGated]) return std::nullopt;
  return message;
}

std::expected<ControllerToHost, CodecError> decode_controller_to_host(
    std::span<const std::uint8_t> bytes) {
  auto message = decode<ControllerToHost>(bytes, kHostDecodeBudget);
  if (message && !detail::all_finite(*message)) return std::unexpected(CodecError::DecodeFailed);
  return message;
}

std::string ignored_from_controller_line(CodecError error) {
  return fmt::format("ignoring a message this version does not understand: {}",
                     codec_error_text(error));
}

Received<ControllerToHost> receive_from_controller(std::span<const std::uint8_t> bytes) {
  auto message = decode_controller_to_host(bytes);
  // A newer controller may know more keys than this version: the key is dropped, the session
  // goes on.
  constexpr std::uint8_t kKeyTag = 3;
  static_assert(std::is_same_v<std::variant_alternative_t<kKeyTag, ControllerToHost>,
                               to_host::KeyEvent>);
  if (!message && bytes.size() >= 2 && bytes[0] == kKeyTag && bytes[1] >= kKeyCount)
    return {std::nullopt, fmt::format("ignoring key {}: this version does not know that key",
                                      bytes[1])};
  if (!message) return {std::nullopt, ignored_from_controller_line(message.error())};
  return {std::move(*message), {}};
}

}  // namespace zk::proto
