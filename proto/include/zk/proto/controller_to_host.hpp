// What the controller sends the host during a session. Variant order is the wire index: new
// messages are only ever appended.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <boost/describe/class.hpp>

#include "zk/proto/annotate.hpp"
#include "zk/proto/key.hpp"
#include "zk/proto/message_family.hpp"
#include "zk/proto/quality.hpp"

namespace zk::proto {

namespace to_host {

// Absolute position as fractions (0 to 1) of the shown display.
struct PointerMove {
  static constexpr std::string_view kName = "PointerMove";
  static constexpr MessageFamily kFamily = MessageFamily::Input;
  float x = 0;
  float y = 0;
  bool operator==(const PointerMove&) const = default;
};
BOOST_DESCRIBE_STRUCT(PointerMove, (), (x, y))

struct PointerButton {
  static constexpr std::string_view kName = "PointerButton";
  static constexpr MessageFamily kFamily = MessageFamily::Input;
  MouseButton button = MouseButton::Left;
  bool down = false;
  bool operator==(const PointerButton&) const = default;
};
BOOST_DESCRIBE_STRUCT(PointerButton, (), (button, down))

// Wheel steps; fractions allowed.
struct Scroll {
  static constexpr std::string_view kName = "Scroll";
  static constexpr MessageFamily kFamily = MessageFamily::Input;
  float dx = 0;
  float dy = 0;
  bool operator==(const Scroll&) const = default;
};
BOOST_DESCRIBE_STRUCT(Scroll, (), (dx, dy))

struct KeyEvent {
  static constexpr std::string_view kName = "KeyEvent";
  static constexpr MessageFamily kFamily = MessageFamily::Input;
  Key key = Key::A;
  bool down = false;
  bool operator==(const KeyEvent&) const = default;
};
BOOST_DESCRIBE_STRUCT(KeyEvent, (), (key, down))

// Plain-text clipboard, for hosts below protocol 16.
struct ClipboardText {
  static constexpr std::string_view kName = "ClipboardText";
  static constexpr MessageFamily kFamily = MessageFamily::Clipboard;
  std::string text;
  bool operator==(const ClipboardText&) const = default;
};
BOOST_DESCRIBE_STRUCT(ClipboardText, (), (text))

struct Chat {
  static constexpr std::string_view kName = "Chat";
  static constexpr MessageFamily kFamily = MessageFamily::Chat;
  std::string text;
  bool operator==(const Chat&) const = default;
};
BOOST_DESCRIBE_STRUCT(Chat, (), (text))

struct SelectDisplay {
  static constexpr std::string_view kName = "SelectDisplay";
  static constexpr MessageFamily kFamily = MessageFamily::Video;
  std::uint32_t index = 0;
  bool operator==(const SelectDisplay&) const = default;
};
BOOST_DESCRIBE_STRUCT(SelectDisplay, (), (index))

struct SetQuality {
  static constexpr std::string_view kName = "SetQuality";
  static constexpr MessageFamily kFamily = MessageFamily::Video;
  Quality quality = Quality::Balanced;
  bool operator==(const SetQuality&) const = default;
};
BOOST_DESCRIBE_STRUCT(SetQuality, (), (quality))

struct RequestKeyframe {
  static constexpr std::string_view kName = "RequestKeyframe";
  static constexpr MessageFamily kFamily = MessageFamily::Video;
  bool operator==(const RequestKeyframe&) const = default;
};
BOOST_DESCRIBE_STRUCT(RequestKeyframe, (), ())

struct VideoAck {
  static constexpr std::string_view kName = "VideoAck";
  static constexpr MessageFamily kFamily = MessageFamily::Video;
  std::uint64_t frame = 0;
  bool operator==(const VideoAck&) const = default;
};
BOOST_DESCRIBE_STRUCT(VideoAck, (), (frame))

struct CtrlAltDel {
  static constexpr std::string_view kName = "CtrlAltDel";
  static constexpr MessageFamily kFamily = MessageFamily::SystemKeys;
  bool operator==(const CtrlAltDel&) const = default;
};
BOOST_DESCRIBE_STRUCT(CtrlAltDel, (), ())

// A file for the host's downloads folder; the form for hosts below protocol 6.
struct UploadStart {
  static constexpr std::string_view kName = "UploadStart";
  static constexpr MessageFamily kFamily = MessageFamily::File;
  std::uint32_t id = 0;
  std::string name;
  std::uint64_t size = 0;
  bool operator==(const UploadStart&) const = default;
};
BOOST_DESCRIBE_STRUCT(UploadStart, (), (id, name, size))

struct UploadChunk {
  static constexpr std::string_view kName = "UploadChunk";
  static constexpr MessageFamily kFamily = MessageFamily::File;
  std::uint32_t id = 0;
  std::vector<std::uint8_t> data;
  bool operator==(const UploadChunk&) const = default;
};
BOOST_DESCRIBE_STRUCT(UploadChunk, (), (id, data))

struct UploadEnd {
  static constexpr std::string_view kName = "UploadEnd";
  static constexpr MessageFamily kFamily = MessageFamily::File;
  std::uint32_t id = 0;
  bool operator==(const UploadEnd&) const = default;
};
BOOST_DESCRIBE_STRUCT(UploadEnd, (), (id))

struct ListFolder {
  static constexpr std::string_view kName = "ListFolder";
  static constexpr MessageFamily kFamily = MessageFamily::File;
  std::string path;
  bool operator==(const ListFolder&) const = default;
};
BOOST_DESCRIBE_STRUCT(ListFolder, (), (path))

struct Fetch {
  static constexpr std::string_view kName = "Fetch";
  static constexpr MessageFamily kFamily = MessageFamily::File;
  std::uint32_t id = 0;
  std::string path;
  bool operator==(const Fetch&) const = default;
};
BOOST_DESCRIBE_STRUCT(Fetch, (), (id, path))

struct Ping {
  static constexpr std::string_view kName = "Ping";
  static constexpr MessageFamily kFamily = MessageFamily::Session;
  std::uint64_t value = 0;
  bool operator==(const Ping&) const = default;
};
BOOST_DESCRIBE_STRUCT(Ping, (), (value))

struct ReleaseAll {
  static constexpr std::string_view kName = "ReleaseAll";
  static constexpr MessageFamily kFamily = MessageFamily::Input;
  bool operator==(const ReleaseAll&) const = default;
};
BOOST_DESCRIBE_STRUCT(ReleaseAll, (), ())

struct SetMaxFps {
  static constexpr std::string_view kName = "SetMaxFps";
  static constexpr MessageFamily kFamily = MessageFamily::Video;
  std::uint32_t fps = 0;
  bool operator==(const SetMaxFps&) const = default;
};
BOOST_DESCRIBE_STRUCT(SetMaxFps, (), (fps))

// 0 stops the sound.
struct SetSound {
  static constexpr std::string_view kName = "SetSound";
  static constexpr MessageFamily kFamily = MessageFamily::Sound;
  std::uint32_t bitrate = 0;
  bool operator==(const SetSound&) const = default;
};
BOOST_DESCRIBE_STRUCT(SetSound, (), (bitrate))

struct TerminalInput {
  static constexpr std::string_view kName = "TerminalInput";
  static constexpr MessageFamily kFamily = MessageFamily::Terminal;
  std::vector<std::uint8_t> data;
  bool operator==(const TerminalInput&) const = default;
};
BOOST_DESCRIBE_STRUCT(TerminalInput, (), (data))

struct TerminalResize {
  static constexpr std::string_view kName = "TerminalResize";
  static constexpr MessageFamily kFamily = MessageFamily::Terminal;
  std::uint16_t cols = 0;
  std::uint16_t rows = 0;
  bool operator==(const TerminalResize&) const = default;
};
BOOST_DESCRIBE_STRUCT(TerminalResize, (), (cols, rows))

struct UploadTo {
  static constexpr std::string_view kName = "UploadTo";
  static constexpr MessageFamily kFamily = MessageFamily::File;
  std::uint32_t id = 0;
  std::string path;
  std::uint64_t size = 0;
  bool replace = false;
  bool operator==(const UploadTo&) const = default;
};
BOOST_DESCRIBE_STRUCT(UploadTo, (), (id, path, size, replace))

struct PointerMoveBy {
  static constexpr std::string_view kName = "PointerMoveBy";
  static constexpr MessageFamily kFamily = MessageFamily::Input;
  std::int32_t dx = 0;
  std::int32_t dy = 0;
  bool operator==(const PointerMoveBy&) const = default;
};
BOOST_DESCRIBE_STRUCT(PointerMoveBy, (), (dx, dy))

struct AskControl {
  static constexpr std::string_view kName = "AskControl";
  static constexpr MessageFamily kFamily = MessageFamily::Control;
  bool operator==(const AskControl&) const = default;
};
BOOST_DESCRIBE_STRUCT(AskControl, (), ())

struct AnswerQuestion {
  static constexpr std::string_view kName = "AnswerQuestion";
  static constexpr MessageFamily kFamily = MessageFamily::Control;
  std::uint32_t id = 0;
  bool allow = false;
  bool operator==(const AnswerQuestion&) const = default;
};
BOOST_DESCRIBE_STRUCT(AnswerQuestion, (), (id, allow))

struct FilesOnly {
  static constexpr std::string_view kName = "FilesOnly";
  static constexpr MessageFamily kFamily = MessageFamily::Control;
  bool operator==(const FilesOnly&) const = default;
};
BOOST_DESCRIBE_STRUCT(FilesOnly, (), ())

struct SkipKeyRemaps {
  static constexpr std::string_view kName = "SkipKeyRemaps";
  static constexpr MessageFamily kFamily = MessageFamily::SystemKeys;
  bool skip = false;
  bool operator==(const SkipKeyRemaps&) const = default;
};
BOOST_DESCRIBE_STRUCT(SkipKeyRemaps, (), (skip))

// PNG or JPEG bytes.
struct ChatPicture {
  static constexpr std::string_view kName = "ChatPicture";
  static constexpr MessageFamily kFamily = MessageFamily::Chat;
  std::string name;
  std::vector<std::uint8_t> data;
  bool operator==(const ChatPicture&) const = default;
};
BOOST_DESCRIBE_STRUCT(ChatPicture, (), (name, data))

struct KeepsLog {
  static constexpr std::string_view kName = "KeepsLog";
  static constexpr MessageFamily kFamily = MessageFamily::Session;
  std::string keeper;
  bool operator==(const KeepsLog&) const = default;
};
BOOST_DESCRIBE_STRUCT(KeepsLog, (), (keeper))

struct Annotate {
  static constexpr std::string_view kName = "Annotate";
  static constexpr MessageFamily kFamily = MessageFamily::Drawing;
  zk::proto::Annotate annotate;
  bool operator==(const Annotate&) const = default;
};
BOOST_DESCRIBE_STRUCT(Annotate, (), (annotate))

struct ClipboardSetup {
  static constexpr std::string_view kName = "ClipboardSetup";
  static constexpr MessageFamily kFamily = MessageFamily::Clipboard;
  std::string platform;
  bool keep_in_step = false;
  bool operator==(const ClipboardSetup&) const = default;
};
BOOST_DESCRIBE_STRUCT(ClipboardSetup, (), (platform, keep_in_step))

// paste_key: only on the last piece of a paste.
struct ClipboardChunk {
  static constexpr std::string_view kName = "ClipboardChunk";
  static constexpr MessageFamily kFamily = MessageFamily::Clipboard;
  std::uint32_t id = 0;
  std::uint32_t index = 0;
  std::uint32_t count = 0;
  std::optional<Key> paste_key;
  std::vector<std::uint8_t> data;
  bool operator==(const ClipboardChunk&) const = default;
};
BOOST_DESCRIBE_STRUCT(ClipboardChunk, (), (id, index, count, paste_key, data))

struct GetClipboard {
  static constexpr std::string_view kName = "GetClipboard";
  static constexpr MessageFamily kFamily = MessageFamily::Clipboard;
  std::uint32_t id = 0;
  bool operator==(const GetClipboard&) const = default;
};
BOOST_DESCRIBE_STRUCT(GetClipboard, (), (id))

struct ClearClipboard {
  static constexpr std::string_view kName = "ClearClipboard";
  static constexpr MessageFamily kFamily = MessageFamily::Clipboard;
  bool operator==(const ClearClipboard&) const = default;
};
BOOST_DESCRIBE_STRUCT(ClearClipboard, (), ())

struct AskClipboard {
  static constexpr std::string_view kName = "AskClipboard";
  static constexpr MessageFamily kFamily = MessageFamily::Control;
  bool operator==(const AskClipboard&) const = default;
};
BOOST_DESCRIBE_STRUCT(AskClipboard, (), ())

}  // namespace to_host

// The variant index is the message's tag on the wire.
// clang-format off
using ControllerToHost = std::variant<
    to_host::PointerMove,  // 0
    to_host::PointerButton,  // 1
    to_host::Scroll,  // 2
    to_host::KeyEvent,  // 3
    to_host::ClipboardText,  // 4
    to_host::Chat,  // 5
    to_host::SelectDisplay,  // 6
    to_host::SetQuality,  // 7
    to_host::RequestKeyframe,  // 8
    to_host::VideoAck,  // 9
    to_host::CtrlAltDel,  // 10
    to_host::UploadStart,  // 11
    to_host::UploadChunk,  // 12
    to_host::UploadEnd,  // 13
    to_host::ListFolder,  // 14
    to_host::Fetch,  // 15
    to_host::Ping,  // 16
    to_host::ReleaseAll,  // 17
    to_host::SetMaxFps,  // 18
    to_host::SetSound,  // 19
    to_host::TerminalInput,  // 20
    to_host::TerminalResize,  // 21
    to_host::UploadTo,  // 22
    to_host::PointerMoveBy,  // 23
    to_host::AskControl,  // 24
    to_host::AnswerQuestion,  // 25
    to_host::FilesOnly,  // 26
    to_host::SkipKeyRemaps,  // 27
    to_host::ChatPicture,  // 28
    to_host::KeepsLog,  // 29
    to_host::Annotate,  // 30
    to_host::ClipboardSetup,  // 31
    to_host::ClipboardChunk,  // 32
    to_host::GetClipboard,  // 33
    to_host::ClearClipboard,  // 34
    to_host::AskClipboard  // 35
>;
// clang-format on

static_assert(kEveryMessageHasAFamily<ControllerToHost>,
              "every message to the host names its family (kFamily)");

// The person's own pointer and keys: what counts as activity at the controller, and what the
// host notes the time of. Letting go of everything is sent for the person (when the window
// loses focus, for one), so it is no activity of theirs.
constexpr bool is_person_input(const ControllerToHost& message) {
  return family_of(message) == MessageFamily::Input &&
         !std::holds_alternative<to_host::ReleaseAll>(message);
}

// What the controller's writer holds back while a paste is being typed: the person's input, and
// letting go of everything, which would otherwise let go of the paste's own keys halfway.
constexpr bool is_held_during_paste(const ControllerToHost& message) {
  return family_of(message) == MessageFamily::Input;
}

}  // namespace zk::proto
