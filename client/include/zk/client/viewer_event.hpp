// Everything a controller session tells its window apart from pictures. The variant index is
// the event's tag, which the window's handling switches on.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "zk/proto/annotate.hpp"
#include "zk/proto/host_records.hpp"
#include "zk/proto/host_to_controller.hpp"

namespace zk::client {

namespace events {

struct Connected {
  std::string host_name;
  std::string system;
  // Short fingerprint of the host's static key.
  std::string fingerprint;
  // Absent when the host runs this very version.
  std::optional<std::string> version_mismatch;
  std::uint8_t access = 0;
};
struct HostInfo {
  std::vector<proto::DisplayInfo> displays;
  proto::SystemSummary facts;
  std::uint32_t shown = 0;
};
struct Displays {
  std::vector<proto::DisplayInfo> displays;
  std::uint32_t shown = 0;
};
struct Notice {
  std::string text;
};
struct ChatLine {
  std::string text;
};
struct ChatPicture {
  std::string name;
  std::vector<std::uint8_t> data;
};
struct ChatName {
  std::optional<std::string> name;
};
struct AccessChanged {
  std::optional<std::string> text;
  std::uint8_t level = 0;
};
struct ControlQuestion {
  std::uint32_t id = 0;
  std::string asker;
};
struct FileAccess {
  bool granted = false;
};
struct SessionLogged {
  std::string keeper;
};
struct Annotation {
  proto::Annotate op;
};
struct Handover {
  std::uint32_t delay_ms = 0;
};
struct PowerToysSkip {
  bool skip = false;
};
struct FolderListing {
  proto::to_controller::FolderListing listing;
};
struct TransferProgress {
  // Empty in the events for the pieces of a received file: its first event names it.
  std::string name;
  std::optional<std::string> error;
  std::uint64_t bytes = 0;
  std::uint64_t total = 0;
  std::uint32_t id = 0;
  bool finished = false;
};
struct NeedPassword {};
struct SessionKind {
  std::uint8_t kind = 0;
};
struct ShellOutput {
  std::vector<std::uint8_t> bytes;
};
struct ShellEnded {
  std::optional<std::int32_t> exit_code;
};
// The session task's last event; no reason when the session was closed here or ended without
// a connection.
struct Ended {
  std::optional<std::string> reason;
  // The connection broke or the host fell silent: neither person ended the session.
  bool connection_lost = false;
};

}  // namespace events

// clang-format off
using ViewerEvent = std::variant<
    events::Connected,  // 0
    events::HostInfo,  // 1
    events::Displays,  // 2
    events::Notice,  // 3
    events::ChatLine,  // 4
    events::ChatPicture,  // 5
    events::ChatName,  // 6
    events::AccessChanged,  // 7
    events::ControlQuestion,  // 8
    events::FileAccess,  // 9
    events::SessionLogged,  // 10
    events::Annotation,  // 11
    events::Handover,  // 12
    events::PowerToysSkip,  // 13
    events::FolderListing,  // 14
    events::TransferProgress,  // 15
    events::NeedPassword,  // 16
    events::SessionKind,  // 17
    events::ShellOutput,  // 18
    events::ShellEnded,  // 19
    events::Ended  // 20
>;
// clang-format on

static_assert(std::variant_size_v<ViewerEvent> == 21);

}  // namespace zk::client
