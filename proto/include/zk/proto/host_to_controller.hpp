// What the host sends the controller during a session. Variant order is the wire index: new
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
#include "zk/proto/host_records.hpp"
#include "zk/proto/message_family.hpp"

namespace zk::proto {

namespace to_controller {

// The first message of every session that goes ahead.
struct HostInfo {
  static constexpr std::string_view kName = "HostInfo";
  static constexpr MessageFamily kFamily = MessageFamily::Session;
  std::string name;
  std::string os;
  std::vector<DisplayInfo> displays;
  std::uint32_t display = 0;
  AccessLevel level = AccessLevel::View;
  SystemSummary system;
  bool operator==(const HostInfo&) const = default;
};
BOOST_DESCRIBE_STRUCT(HostInfo, (), (name, os, displays, display, level, system))

// One H.264 picture; frame numbers count from 1 per session.
struct VideoFrame {
  static constexpr std::string_view kName = "VideoFrame";
  static constexpr MessageFamily kFamily = MessageFamily::Video;
  std::uint32_t display = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint64_t frame = 0;
  bool keyframe = false;
  std::vector<std::uint8_t> data;
  bool operator==(const VideoFrame&) const = default;
};
BOOST_DESCRIBE_STRUCT(VideoFrame, (), (display, width, height, frame, keyframe, data))

// Never sent; ignored on receipt.
struct LegacyPoint {
  static constexpr std::string_view kName = "LegacyPoint";
  static constexpr MessageFamily kFamily = MessageFamily::Video;
  float x = 0;
  float y = 0;
  bool operator==(const LegacyPoint&) const = default;
};
BOOST_DESCRIBE_STRUCT(LegacyPoint, (), (x, y))

// Plain-text clipboard, for controllers below protocol 16.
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

struct FolderListing {
  static constexpr std::string_view kName = "FolderListing";
  static constexpr MessageFamily kFamily = MessageFamily::File;
  std::string path;
  std::vector<FileEntry> entries;
  std::optional<std::string> error;
  bool operator==(const FolderListing&) const = default;
};
BOOST_DESCRIBE_STRUCT(FolderListing, (), (path, entries, error))

struct FetchStart {
  static constexpr std::string_view kName = "FetchStart";
  static constexpr MessageFamily kFamily = MessageFamily::File;
  std::uint32_t id = 0;
  std::string name;
  std::uint64_t size = 0;
  bool operator==(const FetchStart&) const = default;
};
BOOST_DESCRIBE_STRUCT(FetchStart, (), (id, name, size))

struct FetchChunk {
  static constexpr std::string_view kName = "FetchChunk";
  static constexpr MessageFamily kFamily = MessageFamily::File;
  std::uint32_t id = 0;
  std::vector<std::uint8_t> data;
  bool operator==(const FetchChunk&) const = default;
};
BOOST_DESCRIBE_STRUCT(FetchChunk, (), (id, data))

struct TransferDone {
  static constexpr std::string_view kName = "TransferDone";
  static constexpr MessageFamily kFamily = MessageFamily::File;
  std::uint32_t id = 0;
  std::optional<std::string> error;
  bool operator==(const TransferDone&) const = default;
};
BOOST_DESCRIBE_STRUCT(TransferDone, (), (id, error))

struct Notice {
  static constexpr std::string_view kName = "Notice";
  static constexpr MessageFamily kFamily = MessageFamily::Session;
  std::string text;
  bool operator==(const Notice&) const = default;
};
BOOST_DESCRIBE_STRUCT(Notice, (), (text))

struct Pong {
  static constexpr std::string_view kName = "Pong";
  static constexpr MessageFamily kFamily = MessageFamily::Session;
  std::uint64_t value = 0;
  bool operator==(const Pong&) const = default;
};
BOOST_DESCRIBE_STRUCT(Pong, (), (value))

struct DisplayList {
  static constexpr std::string_view kName = "DisplayList";
  static constexpr MessageFamily kFamily = MessageFamily::Video;
  std::vector<DisplayInfo> displays;
  std::uint32_t current = 0;
  bool operator==(const DisplayList&) const = default;
};
BOOST_DESCRIBE_STRUCT(DisplayList, (), (displays, current))

// One 20 ms Opus packet; seq counts from 1 per stream.
struct Audio {
  static constexpr std::string_view kName = "Audio";
  static constexpr MessageFamily kFamily = MessageFamily::Sound;
  std::uint32_t seq = 0;
  std::vector<std::uint8_t> data;
  bool operator==(const Audio&) const = default;
};
BOOST_DESCRIBE_STRUCT(Audio, (), (seq, data))

struct SessionKind {
  static constexpr std::string_view kName = "SessionKind";
  static constexpr MessageFamily kFamily = MessageFamily::Session;
  DeviceKind kind = DeviceKind::Desktop;
  bool operator==(const SessionKind&) const = default;
};
BOOST_DESCRIBE_STRUCT(SessionKind, (), (kind))

struct TerminalOutput {
  static constexpr std::string_view kName = "TerminalOutput";
  static constexpr MessageFamily kFamily = MessageFamily::Terminal;
  std::vector<std::uint8_t> data;
  bool operator==(const TerminalOutput&) const = default;
};
BOOST_DESCRIBE_STRUCT(TerminalOutput, (), (data))

struct TerminalEnded {
  static constexpr std::string_view kName = "TerminalEnded";
  static constexpr MessageFamily kFamily = MessageFamily::Terminal;
  std::optional<std::int32_t> exit_code;
  bool operator==(const TerminalEnded&) const = default;
};
BOOST_DESCRIBE_STRUCT(TerminalEnded, (), (exit_code))

struct ChatName {
  static constexpr std::string_view kName = "ChatName";
  static constexpr MessageFamily kFamily = MessageFamily::Chat;
  std::string name;
  bool operator==(const ChatName&) const = default;
};
BOOST_DESCRIBE_STRUCT(ChatName, (), (name))

struct Access {
  static constexpr std::string_view kName = "Access";
  static constexpr MessageFamily kFamily = MessageFamily::Control;
  AccessLevel level = AccessLevel::View;
  std::optional<std::string> text;
  bool operator==(const Access&) const = default;
};
BOOST_DESCRIBE_STRUCT(Access, (), (level, text))

struct ControlRequest {
  static constexpr std::string_view kName = "ControlRequest";
  static constexpr MessageFamily kFamily = MessageFamily::Control;
  std::uint32_t id = 0;
  std::string asker;
  bool operator==(const ControlRequest&) const = default;
};
BOOST_DESCRIBE_STRUCT(ControlRequest, (), (id, asker))

struct FileAccess {
  static constexpr std::string_view kName = "FileAccess";
  static constexpr MessageFamily kFamily = MessageFamily::Control;
  bool allowed = false;
  bool operator==(const FileAccess&) const = default;
};
BOOST_DESCRIBE_STRUCT(FileAccess, (), (allowed))

struct Handover {
  static constexpr std::string_view kName = "Handover";
  static constexpr MessageFamily kFamily = MessageFamily::Control;
  std::uint32_t delay_ms = 0;
  bool operator==(const Handover&) const = default;
};
BOOST_DESCRIBE_STRUCT(Handover, (), (delay_ms))

struct SkipKeyRemaps {
  static constexpr std::string_view kName = "SkipKeyRemaps";
  static constexpr MessageFamily kFamily = MessageFamily::SystemKeys;
  bool skip = false;
  bool operator==(const SkipKeyRemaps&) const = default;
};
BOOST_DESCRIBE_STRUCT(SkipKeyRemaps, (), (skip))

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

struct ChatPicture {
  static constexpr std::string_view kName = "ChatPicture";
  static constexpr MessageFamily kFamily = MessageFamily::Chat;
  std::string name;
  std::vector<std::uint8_t> data;
  bool operator==(const ChatPicture&) const = default;
};
BOOST_DESCRIBE_STRUCT(ChatPicture, (), (name, data))

struct ClipboardInfo {
  static constexpr std::string_view kName = "ClipboardInfo";
  static constexpr MessageFamily kFamily = MessageFamily::Clipboard;
  std::string platform;
  bool shared = false;
  bool present = false;
  bool operator==(const ClipboardInfo&) const = default;
};
BOOST_DESCRIBE_STRUCT(ClipboardInfo, (), (platform, shared, present))

struct ClipboardChunk {
  static constexpr std::string_view kName = "ClipboardChunk";
  static constexpr MessageFamily kFamily = MessageFamily::Clipboard;
  std::uint32_t id = 0;
  std::uint32_t index = 0;
  std::uint32_t count = 0;
  std::vector<std::uint8_t> data;
  bool operator==(const ClipboardChunk&) const = default;
};
BOOST_DESCRIBE_STRUCT(ClipboardChunk, (), (id, index, count, data))

struct ClipboardResult {
  static constexpr std::string_view kName = "ClipboardResult";
  static constexpr MessageFamily kFamily = MessageFamily::Clipboard;
  std::uint32_t id = 0;
  bool written = false;
  bool pasted = false;
  std::optional<std::string> error;
  bool operator==(const ClipboardResult&) const = default;
};
BOOST_DESCRIBE_STRUCT(ClipboardResult, (), (id, written, pasted, error))

struct CpuUsage {
  static constexpr std::string_view kName = "CpuUsage";
  static constexpr MessageFamily kFamily = MessageFamily::Session;
  float percent = 0;
  bool operator==(const CpuUsage&) const = default;
};
BOOST_DESCRIBE_STRUCT(CpuUsage, (), (percent))

}  // namespace to_controller

// The variant index is the message's tag on the wire.
// clang-format off
using HostToController = std::variant<
    to_controller::HostInfo,  // 0
    to_controller::VideoFrame,  // 1
    to_controller::LegacyPoint,  // 2
    to_controller::ClipboardText,  // 3
    to_controller::Chat,  // 4
    to_controller::FolderListing,  // 5
    to_controller::FetchStart,  // 6
    to_controller::FetchChunk,  // 7
    to_controller::TransferDone,  // 8
    to_controller::Notice,  // 9
    to_controller::Pong,  // 10
    to_controller::DisplayList,  // 11
    to_controller::Audio,  // 12
    to_controller::SessionKind,  // 13
    to_controller::TerminalOutput,  // 14
    to_controller::TerminalEnded,  // 15
    to_controller::ChatName,  // 16
    to_controller::Access,  // 17
    to_controller::ControlRequest,  // 18
    to_controller::FileAccess,  // 19
    to_controller::Handover,  // 20
    to_controller::SkipKeyRemaps,  // 21
    to_controller::KeepsLog,  // 22
    to_controller::Annotate,  // 23
    to_controller::ChatPicture,  // 24
    to_controller::ClipboardInfo,  // 25
    to_controller::ClipboardChunk,  // 26
    to_controller::ClipboardResult,  // 27
    to_controller::CpuUsage  // 28
>;
// clang-format on

static_assert(kEveryMessageHasAFamily<HostToController>,
              "every message to the controller names its family (kFamily)");

}  // namespace zk::proto
