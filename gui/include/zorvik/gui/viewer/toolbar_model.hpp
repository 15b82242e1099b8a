// What the session window's toolbar row, status line and screens show, worked out from the
// window's fields without drawing anything: the drawing code walks these tables, and the tests
// read them.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "zk/client/clipboard_state.hpp"
#include "zk/client/session_shared.hpp"
#include "zk/proto/host_records.hpp"
#include "zorvik/gui/viewer/frame_helpers.hpp"
#include "zorvik/gui/widgets/widget_record.hpp"

namespace zorvik::gui::viewer {

// Oldest host protocols for the gated entries.
inline constexpr std::uint16_t kAskControlProtocol = 7;
inline constexpr std::uint16_t kConnectLevelProtocol = 8;
inline constexpr std::uint16_t kDrawingProtocol = 14;
// Narrower floating rows than this get the compact labels.
inline constexpr float kCompactWidth = 1500.0F;
// More monitors than this are one menu: a host may announce thousands.
inline constexpr std::size_t kMostMonitorButtons = 4;

enum class Entry : std::uint8_t {
  Actions,
  View,
  SendKeys,
  Macros,
  Controls,
  Monitor,
  AskControl,
  Separator,
  Chat,
  Clipboard,
  Files,
  Screenshot,
  Record,
  DrawToggle,
  DrawMenu,
  Terminal,
  // The monitors as one menu, when there are more than buttons fit.
  Monitors,
};

struct ToolbarEntry {
  Entry kind = Entry::Separator;
  std::string label;
  bool enabled = true;
  bool selected = false;
  std::string hover;
  // For Monitor: the display's index.
  std::uint32_t display = 0;
  // Chat: its fill pulses.
  bool pulse = false;
  friend bool operator==(const ToolbarEntry&, const ToolbarEntry&) = default;
};

struct ToolbarInputs {
  bool connected = false;
  bool terminal = false;
  bool files_only = false;
  std::uint8_t access_level = 255;
  std::uint8_t connect_level = 255;
  bool view_only = false;
  bool waiting_for_control = false;
  std::uint16_t protocol = 0;
  std::vector<zk::proto::DisplayInfo> displays;
  std::uint32_t shown_display = 0;
  bool chat_open = false;
  std::uint64_t unread_chat = 0;
  bool files_open = false;
  std::uint8_t file_access = 2;
  // Running time of the recording, when one runs.
  std::optional<std::chrono::seconds> recording;
  bool compact = false;
  // A desktop session has no Clipboard button while it is Off.
  std::uint8_t clipboard_mode = zk::client::kClipboardBothWays;
};

// The row after "End session", in order; labels and hovers as shown (fixed ones tweaked).
std::vector<ToolbarEntry> toolbar_entries(const ToolbarInputs& in);

std::string chat_button_label(std::uint64_t unread, bool compact);
// "⏹ {}:{:02}", minutes not wrapped.
std::string recording_label(std::chrono::seconds running);
bool files_enabled(std::uint8_t file_access, std::uint16_t protocol, std::uint8_t access_level,
                   std::uint8_t connect_level);

// The View menu's pieces.
std::string sound_level_text(std::uint32_t bitrate);
// The bitrate the sound checkbox asks for: the setting, 96000 when it is 0.
std::uint32_t sound_request_bitrate(std::uint32_t bitrate);
std::string monitor_entry_label(const zk::proto::DisplayInfo& display);
inline constexpr const char* kFullScreenKeys = "Right Ctrl + Right Alt + F";

// One piece of the status line, in drawing order.
struct StatusItem {
  enum class Kind : std::uint8_t { Spinner, Text, Figures, Warning, Lock };
  Kind kind = Kind::Text;
  std::string text;
  // Figures: the sample whose width the box keeps.
  std::string sample;
  std::string hover;
  friend bool operator==(const StatusItem&, const StatusItem&) = default;
};

struct StatusInputs {
  ConnectionState::Kind state = ConnectionState::Kind::Connecting;
  bool terminal = false;
  std::uint8_t access_level = 255;
  bool view_only = false;
  std::optional<std::string> remote_version;
  std::string fingerprint;
  bool show_stats = false;
  zk::client::SessionStats stats;
  // " · CPU here {} · there {}".
  std::string cpu_tail;
};

std::vector<StatusItem> status_items(const StatusInputs& in);
// "view only", "view only (local)" or "full control".
std::string access_text(std::uint8_t access_level, bool view_only);

// The floating toolbar's timed reveal.
struct FloatState {
  std::optional<std::chrono::steady_clock::time_point> until;
  // Where the row was drawn last, and whether one of its menus was open then.
  std::optional<widgets::Box> rect;
  bool popup_open = false;
};
struct FloatInputs {
  std::chrono::steady_clock::time_point now;
  // The content rectangle.
  widgets::Box content;
  std::optional<std::array<float, 2>> pointer;
  // The topmost layer under the pointer is not the background.
  bool over_layer = false;
};
inline constexpr std::chrono::milliseconds kFloatLinger{700};
inline constexpr float kFloatSlack = 14.0F;
// The 90 x 4 zone at the top middle.
widgets::Box handle_zone(const widgets::Box& content);
// Updates `until`; true when the row is to be drawn this frame. A hidden row clears the state.
bool float_step(FloatState& state, const FloatInputs& in);

// What the screen area shows.
enum class Screen : std::uint8_t {
  Terminal,
  Connecting,
  Prompt,
  FirstFrame,
  Picture,
  SignedIn,
  Ended,
};
struct ScreenChoice {
  Screen screen = Screen::Connecting;
  // For the prompt: its message ("" for none), and whether it tells of a failure (the danger
  // colour) rather than of the first step (the muted one).
  std::string message;
  bool failure = false;
  friend bool operator==(const ScreenChoice&, const ScreenChoice&) = default;
};
struct ScreenInputs {
  ConnectionState state;
  bool terminal = false;
  bool direct = false;
  bool has_picture = false;
  bool reconnect_pending = false;
  // The connection was lost: the ended screen, with the reason and a way to connect again.
  bool connection_lost = false;
};
ScreenChoice choose_screen(const ScreenInputs& in);
inline constexpr const char* kPasswordWanted = "This device requires its password.";
inline constexpr const char* kWrongPassword = "Wrong password";

// The clipboard wait overlay shows for a transfer above 256 KiB or older than 400 ms.
bool clipboard_wait_shown(const zk::client::ClipboardProgress& progress,
                          std::chrono::steady_clock::time_point now);
// "{:.1} of {:.1} MB".
std::string clipboard_amount_text(std::uint64_t done, std::uint64_t total);

}  // namespace zorvik::gui::viewer
