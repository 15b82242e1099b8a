// The session bar: a small always-on-top strip at the top of the primary display that shows who
// is connected and lets the person here give and take back control, share the clipboard,
// answer questions and end sessions, talking to the host only over the loopback control
// service. One frame of it is `SessionBarApp::update`.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <boost/asio/any_io_executor.hpp>

#include "zk/media/rect.hpp"
#include "zk/proto/annotate.hpp"
#include "zorvik/gui/chat/picture_jobs.hpp"
#include "zorvik/gui/draw/draw_input.hpp"
#include "zorvik/gui/draw/mark_cache.hpp"
#include "zorvik/gui/draw/overlay_plan.hpp"
#include "zorvik/gui/session_bar/bar_chat.hpp"
#include "zorvik/gui/session_bar/bar_hot_key.hpp"
#include "zorvik/gui/session_bar/bar_requests.hpp"
#include "zorvik/gui/session_bar/bar_rules.hpp"
#include "zorvik/gui/session_bar/bar_shared.hpp"
#include "zorvik/gui/session_bar/overlay_stacking.hpp"
#include "zorvik/gui/shell/file_dialogs.hpp"
#include "zorvik/gui/shell/native_window.hpp"
#include "zorvik/host/clock.hpp"
#include "zorvik/host/util/open_in_explorer.hpp"

namespace zorvik::gui::session_bar {

inline constexpr const char* kBarTitle = "Zorvik session bar";
inline constexpr const char* kBarAppId = "zorvik-session-bar";
inline constexpr const char* kChatTitle = "Zorvik chat";
inline constexpr const char* kChatAppId = "zorvik-bar-chat";
// The mark the screen capture of this computer leaves out.
inline constexpr const char* kNoCaptureProperty = "_ZORVIK_NO_CAPTURE";
inline constexpr const char* kInCaptureVariable = "ZORVIK_OVERLAY_IN_CAPTURE";
// "Allow …" takes no click this soon after its row first shows: the row may appear right
// where the pointer was already clicking.
inline constexpr Duration kAllowGuard = std::chrono::milliseconds(500);

// The bar's own window, as its frames command it.
class BarWindow {
 public:
  virtual ~BarWindow() = default;
  virtual void close() = 0;
  virtual void set_inner_size(std::array<float, 2> size) = 0;
  virtual void set_outer_position(std::array<float, 2> position) = 0;
  virtual std::optional<Area> outer_rect() const = 0;
  virtual std::optional<float> native_pixels_per_point() const = 0;
  virtual std::optional<std::array<float, 2>> monitor_size() const = 0;
  virtual void start_drag() = 0;
  // Marks the window to be left out of this computer's screen capture; true when it took.
  virtual bool exclude_from_capture() = 0;
};

// The window the shell gives the context's frames.
std::unique_ptr<BarWindow> shell_bar_window(shell::GuiContext& ctx);

struct BarParts {
  std::shared_ptr<host::Clock> clock;
  // The bar's runtime, for its requests.
  boost::asio::any_io_executor executor;
  std::unique_ptr<BarWindow> window;
  std::function<zk::Result<std::vector<zk::media::Rect>>()> monitors;
  std::function<zk::Result<std::unique_ptr<DrawingKeys>>()> drawing_keys;
  // Whether a compositing window manager runs; none: taken as running.
  std::function<bool()> compositor;
  // What keeps the drawing overlays above the other windows; none: nothing does.
  std::function<zk::Result<std::unique_ptr<OverlayStacking>>()> overlay_stacking;
  // The chat window's dialogs, screenshots and the program that shows an opened picture.
  std::shared_ptr<shell::FileDialogs> dialogs = shell::zenity_file_dialogs();
  chat::ScreenGrab screen_grab;
  std::function<void(const std::string& path)> open_file = [](const std::string& path) {
    util::open_in_explorer(path);
  };
};

// The bar's state between frames.
struct BarState {
  DrawState draw;
  Instant started;
  std::optional<Instant> fold_at;
  bool unfolded = true;
  Presence presence;
  bool ending = false;
  bool chat_open = false;
  std::optional<std::uint64_t> last_seen_chat;
  std::optional<Area> bar_rect;
  bool capture_excluded = false;
  bool frame_stripped = false;
  std::array<float, 2> window_size{220, 30};
  bool window_size_sent = false;
  std::optional<float> dropped_centre_x;
  std::optional<WindowDrag> drag;
  std::optional<std::array<float, 2>> drag_origin;
  // When each question's row first showed.
  std::map<std::uint32_t, Instant> question_shown;
};

class SessionBarApp final : public shell::App {
 public:
  SessionBarApp(shell::GuiContext& ctx, BarParts parts);
  SessionBarApp(const SessionBarApp&) = delete;
  SessionBarApp& operator=(const SessionBarApp&) = delete;

  void update(shell::GuiContext& ctx) override;

  // A command of the panel, sent without waiting for it.
  void send_command(std::string line);
  // Drawing operations made here: applied to the local board at once, then sent one by one.
  void send_drawing(std::vector<zk::proto::Annotate> ops);
  void start_window_drag();

  BarState& state() { return state_; }
  // Drawing here can show: a compositor runs (asked at most every 5 s).
  bool drawing_possible() const { return compositor_; }
  BarChatState& chat() { return chat_; }
  const std::shared_ptr<BarShared>& shared() const { return shared_; }
  Instant now() const { return parts_.clock->now(); }
  // The labelled widgets of the last frame and where they were, in window points.
  const std::vector<std::pair<std::string, Area>>& widgets() const { return widgets_; }
  void record_widget(std::string label);

 private:
  bool end_now(bool someone_listed);
  void draw_unfolded(shell::GuiContext& ctx, const host::HostStatus& status,
                     const zk::client::annotate::Board& board, std::size_t unread);
  void draw_folded(shell::GuiContext& ctx, const host::HostStatus& status, bool attention);
  void place_or_follow(shell::GuiContext& ctx);
  // The drawing overlays of this frame, and one frame of an overlay's own window.
  void show_draw_overlay(shell::GuiContext& ctx, const zk::client::annotate::Board& board);
  void overlay_frame(shell::GuiContext& ctx, const draw::OverlayWindow& window);
  void show_chat(shell::GuiContext& ctx, const std::shared_ptr<const host::HostStatus>& shown);
  void act_on_chat(const BarChatOutputs& out, const FetchedPictures& fetched);
  Area display_rect() const;

  BarParts parts_;
  BarLink link_;
  std::shared_ptr<BarShared> shared_;
  std::unique_ptr<DrawingKeys> keys_;
  BarState state_;
  bool compositor_ = true;
  draw::OverlayState overlay_;
  std::map<std::uint32_t, draw::DragTracker> overlay_drags_;
  // Each overlay's X11 window by its viewport id, as its frames saw it (the stacking watch keeps
  // it on top), and whether it lets the pointer through, as last set on that window; the
  // overlays kept in this frame.
  struct OverlayNative {
    std::uint32_t window = 0;
    std::optional<bool> passthrough;
  };
  std::map<std::uint64_t, OverlayNative> overlay_natives_;
  std::set<std::uint64_t> kept_overlays_;
  std::unique_ptr<OverlayStacking> stacking_;
  // Each overlay's settled marks, painted once into a texture.
  std::map<std::uint32_t, draw::MarkCache> overlay_marks_;
  // The first overlay took the keyboard for this time of drawing.
  bool overlay_keyboard_ = false;
  // A text box of an overlay had the keyboard last frame.
  bool overlay_text_focus_ = false;
  // Drawing as last logged.
  bool drawing_shown_ = false;
  draw::DrawSeams overlay_seams_ = draw::default_draw_seams();
  std::optional<Instant> compositor_read_at_;
  BarChatState chat_;
  // The chat window's X11 window, as its frames saw it.
  std::uint32_t chat_window_ = 0;
  chat::PictureLoads loads_;
  std::vector<std::pair<std::string, Area>> widgets_;
};

// The process as a session bar for the control service on `port`; returns once its window has
// closed.
zk::Status run_session_bar(std::uint16_t port);

}  // namespace zorvik::gui::session_bar
