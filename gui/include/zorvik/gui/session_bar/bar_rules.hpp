// The session bar's rules that need no window: names and roles, the folded label, unread chat
// lines, when the bar ends or folds, where the window goes, and when a window drag is over.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zk/base/error.hpp"
#include "zk/media/rect.hpp"
#include "zorvik/host/status.hpp"

namespace zorvik::gui::session_bar {

using Instant = std::chrono::steady_clock::time_point;
using Duration = std::chrono::steady_clock::duration;

// At most `max` characters (Unicode scalar values, `max` >= 1): longer texts keep `max` - 1 and
// end in "…".
std::string shorten(std::string_view text, std::size_t max);

// A name from the network as the bar shows it: control characters become spaces, then cut.
std::string shown_name(std::string_view name, std::size_t max);

struct Role {
  std::string_view text;
  bool in_control = false;
  bool files_only = false;
};
Role role_of(std::string_view level);

// The asker line's template and the allow button of a question, by its kind.
struct QuestionTexts {
  std::string_view asker;
  std::string_view allow;
};
QuestionTexts question_texts(const host::ControlQuestion& question);

// The folded tab's label.
std::string folded_label(const host::HostStatus& status);

// The chat lines not read yet; updates what counts as read. Own lines never count, notes move
// the read mark but are not counted, and all is read while the chat is open.
std::size_t unread_lines(const host::HostStatus& status, bool chat_open,
                         std::optional<std::uint64_t>& last_seen);

// Presence bookkeeping of one frame; true when the bar ends now.
struct Presence {
  Instant started;
  std::optional<Instant> empty_since;
  bool seen_someone = false;
};
inline constexpr Duration kEmptyGrace = std::chrono::milliseconds(1500);
inline constexpr Duration kNobodyAtAll = std::chrono::seconds(20);
bool nobody_left(Presence& presence, bool someone_listed, Instant now);

// A rectangle in points.
struct Area {
  float left = 0, top = 0, right = 0, bottom = 0;
  float width() const { return right - left; }
  float height() const { return bottom - top; }
  friend bool operator==(const Area&, const Area&) = default;
};

// The primary display in points: the first monitor holding (0, 0), else the first; with no
// list, the window's monitor size, else 1920 x 1080.
Area primary_display_rect(std::optional<float> native_pixels_per_point,
                          const zk::Result<std::vector<zk::media::Rect>>& monitors,
                          std::optional<std::array<float, 2>> monitor_size);

struct Placement {
  std::array<float, 2> size;
  std::array<float, 2> position;
};
// The window's size for the bar drawn as `bar` (width + 4, height + 2, at least 480 tall with a
// pop-up open, rounded up).
std::array<float, 2> window_size_for(const Area& bar, bool popup_open);
// Centred at `centre_x` (the display's middle when none), kept on the display, one physical
// pixel above its top.
Placement place_on(const Area& display, std::array<float, 2> size, std::optional<float> centre_x,
                   float pixels_per_point);
// The centre a drop keeps: the window's middle kept on the display.
float dropped_centre(const Area& display, const Area& window);

struct WindowDrag {
  Instant started;
  std::optional<std::array<float, 2>> last_pos;
  Instant last_move;
};
inline constexpr Duration kDragSettle = std::chrono::milliseconds(300);
inline constexpr Duration kDragStill = std::chrono::milliseconds(250);
inline constexpr Duration kDragLostRelease = std::chrono::seconds(3);
// Follows the window during a drag; true while the drag goes on.
bool drag_goes_on(WindowDrag& drag, std::optional<std::array<float, 2>> pos, bool button_down,
                  Instant now);

}  // namespace zorvik::gui::session_bar
