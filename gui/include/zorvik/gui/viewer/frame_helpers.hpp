// Small pieces the session window uses every frame: its connection state with the texts its log
// lines use, the status line's fixed-width text and processor-use text, the mapping of the
// window's keys to protocol keys and the pan speed near the picture's edges.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "zk/client/viewer_event.hpp"
#include "zorvik/gui/shell/gui_context.hpp"

namespace zorvik::gui::viewer {

struct ConnectionState {
  enum class Kind : std::uint8_t { Connecting, Connected, NeedPassword, Closed };
  Kind kind = Kind::Connecting;
  // Why it closed, as shown and as decided on; only for Closed.
  std::string reason;
  zk::client::EndReason end = zk::client::EndReason::Failed;

  static ConnectionState closed(std::string why,
                                zk::client::EndReason end = zk::client::EndReason::Failed) {
    return {Kind::Closed, std::move(why), end};
  }
  friend bool operator==(const ConnectionState&, const ConnectionState&) = default;
};

// "Connecting", "Connected", "NeedPassword", or Closed("reason") with the reason quoted and
// escaped, so that a reason from the network cannot break the log line it goes into.
std::string state_text(const ConnectionState& state);

// `text` centred in a box as wide as `sample` laid out in the button style, and as high as a
// button row: the status line's pieces keep their place while its numbers change.
void layout_status_text(shell::GuiContext& ctx, std::string_view text, std::string_view sample);

// " · CPU here {} · there {}", each a whole percentage, or "…" without a value. The first form
// reads this computer's use itself.
std::string cpu_use_text(std::optional<float> there);
std::string cpu_use_text(std::optional<float> here, std::optional<float> there);

// The protocol key (its index) that a GLFW key stands for, by meaning; 255 for none.
inline constexpr std::uint8_t kNoKey = 255;
std::uint8_t toolkit_key_to_key(int glfw_key);

// Points per second the view pans at with the pointer at (x, y) in the view rectangle: up to
// 1,500 towards an edge the pointer is within 40 points of, 0 elsewhere; each axis apart.
struct Velocity {
  float x = 0.0F;
  float y = 0.0F;
  friend bool operator==(const Velocity&, const Velocity&) = default;
};
struct ViewRect {
  float left = 0.0F;
  float top = 0.0F;
  float right = 0.0F;
  float bottom = 0.0F;
};
Velocity edge_scroll_velocity(const ViewRect& view, float x, float y);

}  // namespace zorvik::gui::viewer
