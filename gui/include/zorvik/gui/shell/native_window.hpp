// Native windows on GLFW and OpenGL 3 with Dear ImGui inside: the main window and the windows
// its frames keep open, each with its own GUI context over one shared font atlas, all run by one
// loop on the main thread. A window draws a frame on input, when a repaint was asked for (now,
// after a delay, or from another thread) and otherwise the loop sleeps.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zk/base/error.hpp"
#include "zorvik/gui/shell/gui_context.hpp"

namespace zorvik::gui::shell {

// The renderer settings every window of the program uses.
struct GpuConfiguration {
  int gl_major = 3;
  int gl_minor = 3;
  bool core_profile = true;
  // Swaps never wait for the display: with several windows the waits would add up. The loop
  // paces each window itself.
  int swap_interval = 0;
};
GpuConfiguration gpu_configuration();

struct NativeOptions {
  std::string title;
  // The X11 class (WM_CLASS) and instance name.
  std::string app_id;
  std::array<float, 2> inner_size{800.0F, 600.0F};
  std::optional<std::array<float, 2>> min_inner_size;
  // Where its top left corner first goes, on the screen; the window manager's choice if none.
  std::optional<std::array<float, 2>> position;
  // Square, straight RGBA; empty for none.
  std::vector<std::uint8_t> icon;
  std::uint32_t icon_size = 0;
  ImVec4 clear_colour{0.1F, 0.1F, 0.1F, 1.0F};
  bool resizable = true;
  bool decorated = true;
  // An ARGB visual: what is cleared to transparent shows what lies below under a compositor.
  bool transparent = false;
  // False: shown without taking the keyboard focus, which the window manager never gives it.
  bool focus_on_show = true;
  bool always_on_top = false;
  bool skip_taskbar = false;
  // Left alone by the window manager (set before mapping): no frame, never moved or focused.
  bool override_redirect = false;
  // Shown only where its frames leave pixels that are not fully transparent (the window's
  // bounding shape, nothing before its first frame), half-transparent pixels in a checkerboard:
  // a see-through window on a screen without a compositor, which would show black elsewhere.
  bool shaped_to_content = false;
};

// One input event of a window as the window system delivered it, in arrival order.
struct InputEvent {
  enum class Kind : std::uint8_t { Key, Text, PointerMoved, PointerLeft, Button, Scroll, Focus };
  Kind kind = Kind::Key;
  // Key: the GLFW key, scancode, action (press, release, repeat) and modifier bits. Button: the
  // GLFW button in `key`, press or release in `action`.
  int key = 0;
  int scancode = 0;
  int action = 0;
  int mods = 0;
  // Text: the character typed.
  std::uint32_t codepoint = 0;
  // PointerMoved: the position in points. Scroll: the wheel steps.
  float x = 0.0F;
  float y = 0.0F;
  // Focus: gained or lost.
  bool focused = false;
};

// Files dropped on a window (by XDND): their local paths, and where the pointer was in the
// window, in points.
struct FileDrop {
  float x = 0.0F;
  float y = 0.0F;
  std::vector<std::string> paths;
};

// Keys a window takes out of its input before anything of the GUI sees them.
using ChordFilter = std::function<bool(const InputEvent& key)>;
// Called at the start of each frame with the frame's input in order, before the GUI sees any
// of it: what it removes reaches neither the GUI nor the frame's events.
using EventFilter = std::function<void(std::vector<InputEvent>& events)>;

class WindowFrame;
// Draws one frame of a window the main window keeps open.
using ViewportDraw = std::function<void(GuiContext& ctx)>;

// The native window a frame is drawn in: what happened to it since its last frame, and the
// commands it takes. `GuiContext::window` gives it while the frame runs.
class WindowFrame {
 public:
  virtual ~WindowFrame() = default;
  // The input since the last frame, in order; taken-out chords apart.
  virtual const std::vector<InputEvent>& events() const = 0;
  virtual const std::vector<InputEvent>& chords() const = 0;
  // The files dropped on it since the last frame, in order.
  virtual const std::vector<FileDrop>& drops() const;
  virtual bool focused() const = 0;
  // The window system asked to close it since the last frame (its close button, the window
  // manager's WM_DELETE_WINDOW). The main window ends the loop by itself.
  virtual bool close_requested() const = 0;
  virtual bool fullscreen() const = 0;
  virtual bool minimized() const = 0;
  virtual std::array<int, 2> inner_size() const = 0;
  // The X11 window id, for the keyboard grab.
  virtual std::uint32_t x11_window() const = 0;

  virtual void set_title(const std::string& title) = 0;
  virtual void focus() = 0;
  virtual void set_fullscreen(bool on) = 0;
  // Locked: the pointer is hidden and held in the window, and its motion comes as positions that
  // go on past the window's edges (raw motion where the server has it). Unlocked: as usual.
  virtual void set_pointer_locked(bool on) = 0;
  // Moves the pointer to (x, y) in the window's points; while locked, only its reported position.
  virtual void move_pointer(float x, float y) = 0;
  // Key events for which `filter` answers true go to `chords` instead of the GUI.
  virtual void set_chord_filter(ChordFilter filter) = 0;
  // Replaces the frame filter; none by default.
  virtual void set_event_filter(EventFilter /*filter*/) {}
  // Main window only: keeps window `id` open for this frame, creating it the first time; a
  // window not kept in a frame of the main window is closed after it. `draw` runs for each of
  // its frames.
  virtual void show_viewport(std::uint64_t id, const NativeOptions& options, ViewportDraw draw) = 0;
  // Asks the main window for a frame.
  virtual void request_root_repaint() = 0;

  // Placement and marks of a small window that moves itself; windows that do not need them
  // keep these defaults. Sizes and positions are in points, the outer rectangle as x, y,
  // width, height.
  virtual void close() {}
  virtual void set_inner_size(std::array<float, 2> /*size*/) {}
  virtual void set_outer_position(std::array<float, 2> /*position*/) {}
  virtual std::optional<std::array<float, 4>> outer_rect() const { return std::nullopt; }
  virtual std::optional<float> native_pixels_per_point() const { return std::nullopt; }
  virtual std::optional<std::array<float, 2>> monitor_size() const { return std::nullopt; }
  // The window follows the pointer until button 1 is released: moved by the window manager
  // when one runs that can, else by the window itself frame by frame.
  virtual void start_drag() {}
  // Sets a CARDINAL property of value 1 on the window; true when the window system took it.
  virtual bool mark(const char* /*property*/) { return false; }
  // The pointer passes through the window to the programs below, or the window takes it.
  virtual void set_input_passthrough(bool /*through*/) {}
  // The keyboard to this window.
  virtual void take_keyboard() {}
  // Above the other windows again.
  virtual void raise() {}
};

// What runs in the window: called for every frame, and once when the window closes.
class App {
 public:
  virtual ~App() = default;
  virtual void update(GuiContext& ctx) = 0;
  virtual void on_exit() {}
};

using AppCreator = std::function<std::unique_ptr<App>(GuiContext& ctx)>;

// Opens the window and runs it until it is closed. A display that cannot be opened: "no display
// to open the window on: DISPLAY is not set" or "cannot open the display {}: {}". Every window's
// frames and repaints keep to `clock` (the steady clock when empty; tests drive their own). A
// frame of the main window draws every window it keeps too.
zk::Status run_native(const NativeOptions& options, const AppCreator& create,
                      GuiContext::Clock clock = {});

}  // namespace zorvik::gui::shell
