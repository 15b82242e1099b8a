// The clipboard part of a controller session: the state the window, the writer and the
// clipboard thread share, the requests the clipboard thread receives and the interface to this
// computer's clipboard.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include <boost/describe/enum.hpp>

#include "zk/proto/clipboard.hpp"

namespace zk::client {

// The clipboard setting's values, as the environment gives them.
inline constexpr std::uint8_t kClipboardOff = 0;
inline constexpr std::uint8_t kClipboardToRemote = 1;
inline constexpr std::uint8_t kClipboardFromRemote = 2;
inline constexpr std::uint8_t kClipboardBothWays = 3;

// The same values as the settings keep them.
enum class ClipboardMode : std::uint8_t { Off, ToRemote, FromRemote, BothWays };
BOOST_DESCRIBE_ENUM(ClipboardMode, Off, ToRemote, FromRemote, BothWays)

inline bool clipboard_mode_sends(std::uint8_t mode) {
  return mode == kClipboardToRemote || mode == kClipboardBothWays;
}
inline bool clipboard_mode_receives(std::uint8_t mode) {
  return mode == kClipboardFromRemote || mode == kClipboardBothWays;
}

struct ClipboardProgress {
  // "Sending your clipboard", "Pasting your clipboard" or "Getting their clipboard".
  std::string label;
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  std::chrono::steady_clock::time_point started;
};

struct ClipboardState {
  // Absent until the host has told its clipboard facts.
  std::optional<std::string> host_platform;
  std::optional<ClipboardProgress> progress;
  // The host's protocol is 16 or later.
  bool host_on_demand = false;
  bool host_shares = false;
  bool host_has_clipboard = false;
  bool rich_formats = false;
  // The access level is above view.
  bool may_control = false;
  // This session's clipboard mode; Off when it has no clipboard thread.
  std::uint8_t mode = kClipboardBothWays;
};

namespace clipboard_requests {

// From the window's clipboard menu: 0 send mine, 1 get theirs, 2 empty both, 3 ask to use theirs.
struct Action {
  std::uint8_t action = 0;
};
// From the writer: send this computer's clipboard for a paste, with the paste key on its last
// piece.
struct Paste {
  std::uint32_t id = 0;
  std::uint8_t key = 0;
};
struct HostClipboardInfo {
  std::optional<std::string> platform;
  bool shares = false;
  bool has_clipboard = false;
};
struct Arrived {
  proto::ClipboardContent content;
  std::uint32_t id = 0;
};
struct HostText {
  std::string text;
};
struct TransferResult {
  std::optional<std::string> text;
  std::uint32_t id = 0;
  bool ok = false;
};
struct Progress {
  std::uint64_t done = 0;
  std::uint64_t total = 0;
};

}  // namespace clipboard_requests

using ClipboardRequest =
    std::variant<clipboard_requests::Action, clipboard_requests::Paste,
                 clipboard_requests::HostClipboardInfo, clipboard_requests::Arrived,
                 clipboard_requests::HostText, clipboard_requests::TransferResult,
                 clipboard_requests::Progress>;

// The writer's paste is released by one of these: `pasted` not 0 when the host pressed the paste
// key itself.
struct PasteAnswer {
  std::uint32_t id = 0;
  std::uint8_t pasted = 0;
};

// This computer's clipboard as the session sees it.
class LocalClipboard {
 public:
  virtual ~LocalClipboard() = default;
  virtual void set_text(const std::string& text) = 0;
  // The text when it differs from the one this object saw last.
  virtual std::optional<std::string> take_new_text() = 0;
  virtual std::optional<proto::ClipboardContent> read() = 0;
  virtual bool write(const proto::ClipboardContent& content) = 0;
  virtual bool clear() = 0;
  // True when the clipboard changed since this object last looked.
  virtual bool changed() = 0;
  virtual std::string platform() = 0;
};

}  // namespace zk::client
