#include "zorvik/gui/shell/native_window.hpp"

#include <GL/gl.h>
#include <GLFW/glfw3.h>
#include <imgui_impl_glfw.h>
#include <imgui_impl_opengl3.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <map>
#include <string>

#include "frame_presenter.hpp"
#include "framebuffer_writer.hpp"
#include "window_events.hpp"
#include "x11_window_ops.hpp"
#include "zk/base/error_texts.hpp"
#include "zk/base/log.hpp"
#include "zorvik/gui/shell/content_mask.hpp"
#include "zorvik/gui/shell/gl_textures.hpp"
#include "zorvik/gui/shell/imgui_input_batch.hpp"
#include "zorvik/gui/shell/termination.hpp"

// GLFW's X11 window id and display (glfw3native.h would also want the RandR headers).
extern "C" unsigned long glfwGetX11Window(GLFWwindow* window);
extern "C" _XDisplay* glfwGetX11Display(void);

namespace zorvik::gui::shell {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kTarget = "zk_gui::shell";
// Swaps do not wait for the display: each window keeps to at most one frame in this time, so
// one window's frame never waits behind another's swap.
constexpr auto kFramePeriod = std::chrono::milliseconds(16);
// Something new to show waits less: a picture from the remote computer shown a whole period
// after the one before would be a frame late, and the next one arriving meanwhile would be lost.
constexpr auto kPresentPeriod = std::chrono::milliseconds(4);

// GLFW reports errors through one callback on the main thread; the last one explains a failure.
std::string g_last_glfw_error;

void remember_glfw_error(int /*code*/, const char* description) {
  g_last_glfw_error = description ? description : "unknown error";
}

class GlfwLibrary {
 public:
  GlfwLibrary() {
    g_last_glfw_error.clear();
    glfwSetErrorCallback(remember_glfw_error);
    ok_ = glfwInit() == GLFW_TRUE;
  }
  ~GlfwLibrary() {
    if (ok_) glfwTerminate();
  }
  GlfwLibrary(const GlfwLibrary&) = delete;
  GlfwLibrary& operator=(const GlfwLibrary&) = delete;
  bool ok() const { return ok_; }

 private:
  bool ok_ = false;
};

zk::Error display_error() {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) {
    return zk::errors::window_shell_failed("no display to open the window on: DISPLAY is not set");
  }
  return zk::errors::window_shell_failed(
      fmt::format("cannot open the display {}: {}", display, g_last_glfw_error));
}

GLFWwindow* create_glfw_window(const NativeOptions& options, GLFWwindow* share) {
  const GpuConfiguration gpu = gpu_configuration();
  glfwDefaultWindowHints();
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, gpu.gl_major);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, gpu.gl_minor);
  if (gpu.core_profile) {
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
  }
  glfwWindowHintString(GLFW_X11_CLASS_NAME, options.app_id.c_str());
  glfwWindowHintString(GLFW_X11_INSTANCE_NAME, options.app_id.c_str());
  glfwWindowHint(GLFW_RESIZABLE, options.resizable ? GLFW_TRUE : GLFW_FALSE);
  glfwWindowHint(GLFW_DECORATED, options.decorated ? GLFW_TRUE : GLFW_FALSE);
  glfwWindowHint(GLFW_TRANSPARENT_FRAMEBUFFER, options.transparent ? GLFW_TRUE : GLFW_FALSE);
  glfwWindowHint(GLFW_FOCUS_ON_SHOW, options.focus_on_show ? GLFW_TRUE : GLFW_FALSE);
  glfwWindowHint(GLFW_FOCUSED, options.focus_on_show ? GLFW_TRUE : GLFW_FALSE);
  // The window manager reads the state when the window is mapped, so it is set first.
  const bool state_first = options.always_on_top || options.skip_taskbar ||
                           !options.focus_on_show || options.position.has_value() ||
                           options.override_redirect || options.shaped_to_content;
  if (state_first) glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
  GLFWwindow* w = glfwCreateWindow(static_cast<int>(options.inner_size[0]),
                                   static_cast<int>(options.inner_size[1]), options.title.c_str(),
                                   nullptr, share);
  if (!w) return nullptr;
  if (options.position) {
    glfwSetWindowPos(w, static_cast<int>((*options.position)[0]),
                     static_cast<int>((*options.position)[1]));
  }
  if (state_first) {
    x11::set_initial_state(glfwGetX11Display(), glfwGetX11Window(w), options.always_on_top,
                           options.skip_taskbar, !options.focus_on_show);
    if (options.override_redirect)
      x11::set_override_redirect(glfwGetX11Display(), glfwGetX11Window(w));
    // Nothing of it shows until its first frame says where it has pixels.
    if (options.shaped_to_content)
      x11::set_bounding_mask(glfwGetX11Display(), glfwGetX11Window(w), 0, 0, {});
    glfwShowWindow(w);
  }
  if (options.min_inner_size) {
    glfwSetWindowSizeLimits(w, static_cast<int>((*options.min_inner_size)[0]),
                            static_cast<int>((*options.min_inner_size)[1]), GLFW_DONT_CARE,
                            GLFW_DONT_CARE);
  }
  if (options.icon_size > 0 &&
      options.icon.size() == std::size_t{options.icon_size} * options.icon_size * 4) {
    GLFWimage icon{static_cast<int>(options.icon_size), static_cast<int>(options.icon_size),
                   const_cast<unsigned char*>(options.icon.data())};
    glfwSetWindowIcon(w, 1, &icon);
  }
  glfwMakeContextCurrent(w);
  glfwSwapInterval(gpu.swap_interval);
  return w;
}

// One native window of the loop: its GLFW window, GUI context and input since its last frame.
class Window final : public WindowFrame, public EventSink {
 public:
  Window(GLFWwindow* glfw, NativeOptions options, std::shared_ptr<GlFontTexture> font_texture,
         std::shared_ptr<SharedFonts> fonts, bool root, GuiContext::Clock clock)
      : glfw_(glfw), options_(std::move(options)), root_(root), clock_(std::move(clock)) {
    ctx_ = std::make_unique<GuiContext>(clock_, make_gl_textures(std::move(font_texture)),
                                        std::move(fonts));
    ctx_->make_current();
    glfwMakeContextCurrent(glfw_);
    install_window_events(glfw_, this);
    ImGui_ImplGlfw_InitForOpenGL(glfw_, false);
    use_toolkit_clipboard();
    ImGui_ImplOpenGL3_Init("#version 330 core");
    presenter_ =
        std::make_unique<FramePresenter>(glfw_, options_.shaped_to_content || options_.transparent);
    ctx_->set_wake([] { glfwPostEmptyEvent(); });
    zk::log::debug(kTarget, "\"{}\" draws with OpenGL on {}{}", options_.title,
                   reinterpret_cast<const char*>(glGetString(GL_RENDERER)),
                   presenter_->partial() ? ", only what changed" : "");
  }
  ~Window() override {
    glfwMakeContextCurrent(glfw_);
    ctx_->make_current();
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplGlfw_Shutdown();
    straight_writer_.reset();
    ctx_.reset();
    glfwDestroyWindow(glfw_);
  }
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  GuiContext& ctx() { return *ctx_; }
  GLFWwindow* glfw() const { return glfw_; }
  void set_draw(ViewportDraw draw) { draw_ = std::move(draw); }

  // When this window wants its next frame; none while it waits for input.
  std::optional<Clock::time_point> next_frame(Clock::time_point now) const {
    std::optional<Clock::time_point> at;
    if (first_ || input_ || settle_ > 0) {
      at = now;
    } else if (auto deadline = ctx_->repaint_deadline()) {
      at = *deadline;
    }
    if (at && drawn_at_)
      at = std::max(*at, *drawn_at_ + (ctx_->present_asked() ? kPresentPeriod : kFramePeriod));
    return at;
  }

  void draw_frame() {
    follow_pointer();
    glfwMakeContextCurrent(glfw_);
    ctx_->make_current();
    frame_events_ = std::move(pending_events_);
    pending_events_.clear();
    if (event_filter_) event_filter_(frame_events_);
    imgui_backlog_.insert(imgui_backlog_.end(), frame_events_.begin(), frame_events_.end());
    frame_chords_ = std::move(pending_chords_);
    pending_chords_.clear();
    frame_drops_ = std::move(pending_drops_);
    pending_drops_.clear();
    close_requested_ = std::exchange(close_pending_, false);
    settle_ = input_ ? 1 : std::max(0, settle_ - 1);
    input_ = false;
    feed_imgui();

    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    // The toolkit's back end reads the pointer and its buttons as they are now. While input is
    // still waiting its frame they are ahead of what was handed over: a press waiting behind
    // typing would take the focus from the field before it has the typing, and a press would
    // land wherever the pointer has gone since. The pointer is ahead too when it moved on after
    // a press or release this frame hands over, before this window's turn came: the click would
    // miss the button it was made on. Then the toolkit sees them as the input so far leaves them.
    if (behind_ || fed_button_) {
      ImGuiIO& live = ImGui::GetIO();
      for (std::size_t i = 0; i < held_buttons_.size(); ++i)
        live.MouseDown[i] = held_buttons_[i];
      if (pointer_known_)
        live.MousePos =
            pointer_in_ ? ImVec2(fed_pointer_[0], fed_pointer_[1]) : ImVec2(-FLT_MAX, -FLT_MAX);
    }
    if (release_unseen_) forget_held_button();
    const ImGuiIO& io = ImGui::GetIO();
    ctx_->set_window(this);
    ctx_->begin_frame(io.DisplaySize, io.DeltaTime);
    if (draw_) draw_(*ctx_);
    ImDrawData* draw_data = ctx_->end_frame();
    ctx_->set_window(nullptr);
    // A frame the same as the one shown is not drawn again: the window's periodic passes then
    // cost only the interface's own work. An expose, a resize or new fonts draw all of it.
    auto [textures, unplaced] = ctx_->take_texture_damage();
    const std::uint64_t fonts = ctx_->shared_fonts() ? ctx_->shared_fonts()->generation : 0;
    const bool everything = first_ || redraw_ || unplaced || fonts != fonts_shown_;
    const auto shape = [this](int width, int height) {
      if (options_.shaped_to_content) shape_to(width, height);
    };
    if (presenter_->present(*draw_data, textures, everything, options_.clear_colour,
                            ctx_->opaque_areas(), shape)) {
      fonts_shown_ = fonts;
      redraw_ = false;
    }
    if (first_) zk::log::debug(kTarget, "\"{}\" drew its first frame", options_.title);
    first_ = false;
    drawn_at_ = clock_();
  }

  void feed_imgui() {
    const std::size_t fed = imgui_input_batch(imgui_backlog_);
    fed_button_ = false;
    for (std::size_t i = 0; i < fed; ++i) {
      const InputEvent& e = imgui_backlog_[i];
      if (e.kind == InputEvent::Kind::Button && e.key >= 0 &&
          static_cast<std::size_t>(e.key) < held_buttons_.size() &&
          (e.action == GLFW_PRESS || e.action == GLFW_RELEASE)) {
        held_buttons_[static_cast<std::size_t>(e.key)] = e.action == GLFW_PRESS;
        fed_button_ = true;
      }
      if (e.kind == InputEvent::Kind::PointerMoved || e.kind == InputEvent::Kind::PointerLeft) {
        pointer_known_ = true;
        pointer_in_ = e.kind == InputEvent::Kind::PointerMoved;
        fed_pointer_ = {e.x, e.y};
      }
      forward_to_imgui(glfw_, *ctx_, e);
    }
    behind_ = fed < imgui_backlog_.size();
    imgui_backlog_.erase(imgui_backlog_.begin(),
                         imgui_backlog_.begin() + static_cast<std::ptrdiff_t>(fed));
    if (!imgui_backlog_.empty()) input_ = true;
  }

  // Viewports the main window kept in its last frame.
  struct Kept {
    NativeOptions options;
    ViewportDraw draw;
  };
  std::map<std::uint64_t, Kept> take_kept() { return std::exchange(kept_, {}); }

  // EventSink
  void add_event(const InputEvent& event) override {
    if (event.kind == InputEvent::Kind::PointerMoved) pointer_ = {event.x, event.y};
    if (event.kind == InputEvent::Kind::Button && event.key == GLFW_MOUSE_BUTTON_LEFT)
      release_unseen_ = false;
    if (event.kind == InputEvent::Kind::Key && chord_filter_ && chord_filter_(event)) {
      pending_chords_.push_back(event);
    } else {
      pending_events_.push_back(event);
    }
    input_ = true;
  }
  // A drag reports where it is as pointer motion, so the drop lands where the pointer was last.
  void files_dropped(std::vector<std::string> paths) override {
    pending_drops_.push_back({pointer_[0], pointer_[1], std::move(paths)});
    input_ = true;
  }
  void close_asked() override {
    if (!root_) glfwSetWindowShouldClose(glfw_, GLFW_FALSE);
    close_pending_ = true;
    input_ = true;
  }
  void changed() override {
    input_ = true;
    redraw_ = true;
  }

  // WindowFrame
  const std::vector<InputEvent>& events() const override { return frame_events_; }
  const std::vector<InputEvent>& chords() const override { return frame_chords_; }
  const std::vector<FileDrop>& drops() const override { return frame_drops_; }
  bool focused() const override { return glfwGetWindowAttrib(glfw_, GLFW_FOCUSED) != 0; }
  bool close_requested() const override { return close_requested_; }
  bool fullscreen() const override { return glfwGetWindowMonitor(glfw_) != nullptr; }
  bool minimized() const override { return glfwGetWindowAttrib(glfw_, GLFW_ICONIFIED) != 0; }
  std::array<int, 2> inner_size() const override {
    std::array<int, 2> size{};
    glfwGetWindowSize(glfw_, &size[0], &size[1]);
    return size;
  }
  std::uint32_t x11_window() const override {
    return static_cast<std::uint32_t>(glfwGetX11Window(glfw_));
  }
  void set_title(const std::string& title) override { glfwSetWindowTitle(glfw_, title.c_str()); }
  void focus() override { glfwFocusWindow(glfw_); }
  void set_fullscreen(bool on) override {
    if (on == fullscreen()) return;
    if (on) {
      glfwGetWindowPos(glfw_, &windowed_[0], &windowed_[1]);
      glfwGetWindowSize(glfw_, &windowed_[2], &windowed_[3]);
      GLFWmonitor* monitor = glfwGetPrimaryMonitor();
      const GLFWvidmode* mode = monitor ? glfwGetVideoMode(monitor) : nullptr;
      if (!mode) return;
      glfwSetWindowMonitor(glfw_, monitor, 0, 0, mode->width, mode->height, mode->refreshRate);
    } else {
      glfwSetWindowMonitor(glfw_, nullptr, windowed_[0], windowed_[1], windowed_[2], windowed_[3],
                           GLFW_DONT_CARE);
    }
  }
  void set_pointer_locked(bool on) override {
    glfwSetInputMode(glfw_, GLFW_CURSOR, on ? GLFW_CURSOR_DISABLED : GLFW_CURSOR_NORMAL);
    if (glfwRawMouseMotionSupported() == GLFW_TRUE)
      glfwSetInputMode(glfw_, GLFW_RAW_MOUSE_MOTION, on ? GLFW_TRUE : GLFW_FALSE);
  }
  void move_pointer(float x, float y) override { glfwSetCursorPos(glfw_, x, y); }
  void set_chord_filter(ChordFilter filter) override { chord_filter_ = std::move(filter); }
  void set_event_filter(EventFilter filter) override { event_filter_ = std::move(filter); }
  void show_viewport(std::uint64_t id, const NativeOptions& options, ViewportDraw draw) override {
    if (root_) kept_.insert_or_assign(id, Kept{options, std::move(draw)});
  }
  void request_root_repaint() override { root_repaint_(); }
  void close() override { glfwSetWindowShouldClose(glfw_, GLFW_TRUE); }
  void set_inner_size(std::array<float, 2> size) override {
    const float s = scale();
    glfwSetWindowSize(glfw_, static_cast<int>(std::lround(size[0] * s)),
                      static_cast<int>(std::lround(size[1] * s)));
  }
  void set_outer_position(std::array<float, 2> position) override {
    const float s = scale();
    int left = 0, top = 0, right = 0, bottom = 0;
    glfwGetWindowFrameSize(glfw_, &left, &top, &right, &bottom);
    glfwSetWindowPos(glfw_, static_cast<int>(std::lround(position[0] * s)) + left,
                     static_cast<int>(std::lround(position[1] * s)) + top);
  }
  std::optional<std::array<float, 4>> outer_rect() const override {
    int x = 0, y = 0, w = 0, h = 0, left = 0, top = 0, right = 0, bottom = 0;
    glfwGetWindowPos(glfw_, &x, &y);
    glfwGetWindowSize(glfw_, &w, &h);
    glfwGetWindowFrameSize(glfw_, &left, &top, &right, &bottom);
    const float s = scale();
    return std::array<float, 4>{static_cast<float>(x - left) / s, static_cast<float>(y - top) / s,
                                static_cast<float>(w + left + right) / s,
                                static_cast<float>(h + top + bottom) / s};
  }
  std::optional<float> native_pixels_per_point() const override { return scale(); }
  std::optional<std::array<float, 2>> monitor_size() const override {
    GLFWmonitor* monitor = glfwGetPrimaryMonitor();
    const GLFWvidmode* mode = monitor ? glfwGetVideoMode(monitor) : nullptr;
    if (!mode) return std::nullopt;
    const float s = scale();
    return std::array<float, 2>{static_cast<float>(mode->width) / s,
                                static_cast<float>(mode->height) / s};
  }
  void start_drag() override {
    x11::Display* display = glfwGetX11Display();
    const auto window = static_cast<x11::XWindow>(glfwGetX11Window(glfw_));
    const auto at = x11::pointer(display, window);
    if (!at) return;
    int x = 0, y = 0;
    glfwGetWindowPos(glfw_, &x, &y);
    // A drag is recognised only once the pointer has gone some way from the press, and a fast
    // hand is far off by then: the point pressed, not the pointer now, stays under the pointer.
    std::array<int, 2> anchor = at->root;
    const ImGuiIO& io = ImGui::GetIO();
    if (at->button1 && io.MouseDown[0]) {
      anchor = {x + static_cast<int>(std::lround(io.MouseClickedPos[0].x)),
                y + static_cast<int>(std::lround(io.MouseClickedPos[0].y))};
    }
    if (x11::window_manager_moves(display)) {
      x11::start_move(display, window, anchor);
      release_unseen_ = true;
      return;
    }
    follow_ = Follow{anchor, {x, y}};
  }
  bool mark(const char* property) override {
    return x11::mark_window(glfwGetX11Display(), static_cast<x11::XWindow>(glfwGetX11Window(glfw_)),
                            property);
  }
  void set_input_passthrough(bool through) override {
    x11::set_input_passthrough(glfwGetX11Display(),
                               static_cast<x11::XWindow>(glfwGetX11Window(glfw_)), through);
  }
  void take_keyboard() override {
    x11::take_keyboard(glfwGetX11Display(), static_cast<x11::XWindow>(glfwGetX11Window(glfw_)));
  }
  void raise() override {
    x11::raise(glfwGetX11Display(), static_cast<x11::XWindow>(glfwGetX11Window(glfw_)));
  }
  void set_root_repaint(std::function<void()> repaint) { root_repaint_ = std::move(repaint); }

 private:
  // The window cut to what was just drawn.
  void shape_to(int width, int height) {
    if (width <= 0 || height <= 0) return;
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    std::vector<std::uint8_t> bits = content_mask(rgba, width, height, true);
    if (straighten_partial_cover(rgba)) {
      if (!straight_writer_) straight_writer_ = std::make_unique<FramebufferWriter>();
      straight_writer_->write(rgba, width, height);
    }
    if (bits == shape_) return;
    shape_ = std::move(bits);
    x11::set_bounding_mask(glfwGetX11Display(), static_cast<x11::XWindow>(glfwGetX11Window(glfw_)),
                           width, height, shape_);
  }

  GLFWwindow* glfw_;
  NativeOptions options_;
  bool root_;
  GuiContext::Clock clock_;
  std::unique_ptr<GuiContext> ctx_;
  ViewportDraw draw_;
  std::vector<InputEvent> pending_events_, frame_events_, pending_chords_, frame_chords_;
  std::vector<InputEvent> imgui_backlog_;
  std::vector<FileDrop> pending_drops_, frame_drops_;
  std::array<float, 2> pointer_{0.0F, 0.0F};
  bool close_pending_ = false, close_requested_ = false;
  bool first_ = true, input_ = false;
  // How frames reach the screen, the fonts of the frame shown, and whether it must be drawn
  // again whatever the frame holds.
  std::unique_ptr<FramePresenter> presenter_;
  std::uint64_t fonts_shown_ = 0;
  bool redraw_ = false;
  int settle_ = 0;
  std::optional<Clock::time_point> drawn_at_;
  ChordFilter chord_filter_;
  EventFilter event_filter_;
  std::map<std::uint64_t, Kept> kept_;
  std::function<void()> root_repaint_;
  // The bounding shape last given to a window shaped to its content, and what puts its partly
  // covering pixels back at their full colour.
  std::vector<std::uint8_t> shape_;
  std::unique_ptr<FramebufferWriter> straight_writer_;
  std::array<int, 4> windowed_{0, 0, 800, 600};
  // A drag with no window manager to move the window: where the pointer and window began.
  struct Follow {
    std::array<int, 2> pointer;
    std::array<int, 2> window;
  };
  std::optional<Follow> follow_;
  // The window manager's move loop holds the pointer, so the button's release never reaches
  // this window: button 1 looks held until it is next pressed.
  bool release_unseen_ = false;
  // The pointer and its buttons as the input handed to the toolkit so far leaves them, whether
  // more input waits for the next frames, and whether this frame hands over a button's change.
  std::array<bool, ImGuiMouseButton_COUNT> held_buttons_{};
  bool pointer_known_ = false, pointer_in_ = false, behind_ = false, fed_button_ = false;
  std::array<float, 2> fed_pointer_{};

  float scale() const {
    float sx = 1.0F, sy = 1.0F;
    glfwGetWindowContentScale(glfw_, &sx, &sy);
    return sx > 0 ? sx : 1.0F;
  }
  void forget_held_button() {
    const auto at =
        x11::pointer(glfwGetX11Display(), static_cast<x11::XWindow>(glfwGetX11Window(glfw_)));
    if (at && !at->button1) {
      ImGui::GetIO().MouseDown[0] = false;
      held_buttons_[0] = false;
    }
  }
  void follow_pointer() {
    if (!follow_) return;
    const auto at =
        x11::pointer(glfwGetX11Display(), static_cast<x11::XWindow>(glfwGetX11Window(glfw_)));
    if (!at || !at->button1) {
      follow_.reset();
      return;
    }
    glfwSetWindowPos(glfw_, follow_->window[0] + at->root[0] - follow_->pointer[0],
                     follow_->window[1] + at->root[1] - follow_->pointer[1]);
  }
};

// The main window and the windows its frames keep open, and the loop that draws them.
class Windows {
 public:
  Windows(std::unique_ptr<Window> root, GuiContext::Clock clock)
      : root_(std::move(root)), clock_(std::move(clock)) {
    root_->set_root_repaint([r = root_.get()] { r->ctx().request_repaint(); });
  }
  ~Windows() {
    viewports_.clear();
    root_.reset();
  }
  Windows(const Windows&) = delete;
  Windows& operator=(const Windows&) = delete;

  void run(const std::shared_ptr<GlFontTexture>& font_texture) {
    while (!glfwWindowShouldClose(root_->glfw()) && !quit_requested()) {
      const auto now = clock_();
      // The windows the root keeps are drawn within its frame: what changed for the root may
      // show in them, and nothing but the root's frame would tell them.
      const bool root_drew = due(*root_, now);
      if (root_drew) {
        root_->draw_frame();
        keep_viewports(font_texture);
      }
      for (auto& [id, window] : viewports_) {
        if (root_drew || due(*window, now)) window->draw_frame();
      }
      wait();
    }
  }

  Window& root() { return *root_; }

 private:
  static bool due(const Window& window, Clock::time_point now) {
    auto at = window.next_frame(now);
    return at && *at <= now;
  }

  void keep_viewports(const std::shared_ptr<GlFontTexture>& font_texture) {
    auto kept = root_->take_kept();
    for (auto it = viewports_.begin(); it != viewports_.end();) {
      auto found = kept.find(it->first);
      if (found == kept.end()) {
        it = viewports_.erase(it);
      } else {
        it->second->set_draw(std::move(found->second.draw));
        kept.erase(found);
        ++it;
      }
    }
    for (auto& [id, viewport] : kept) {
      GLFWwindow* w = create_glfw_window(viewport.options, root_->glfw());
      if (!w) {
        zk::log::warn(kTarget, "cannot open the window \"{}\": {}", viewport.options.title,
                      g_last_glfw_error);
        continue;
      }
      auto window = std::make_unique<Window>(w, viewport.options, font_texture,
                                             root_->ctx().shared_fonts(), false, clock_);
      window->set_draw(std::move(viewport.draw));
      window->set_root_repaint([r = root_.get()] { r->ctx().request_repaint(); });
      viewports_.emplace(id, std::move(window));
    }
  }

  // Sleeps until the earliest window wants a frame, input arrives or another thread wakes us.
  void wait() {
    const auto now = clock_();
    std::optional<Clock::time_point> earliest = root_->next_frame(now);
    for (const auto& [id, window] : viewports_) {
      auto at = window->next_frame(now);
      if (at && (!earliest || *at < *earliest)) earliest = at;
    }
    if (!earliest) {
      glfwWaitEvents();
    } else if (*earliest <= now) {
      glfwPollEvents();
    } else {
      glfwWaitEventsTimeout(std::chrono::duration<double>(*earliest - now).count());
    }
  }

  std::unique_ptr<Window> root_;
  GuiContext::Clock clock_;
  std::map<std::uint64_t, std::unique_ptr<Window>> viewports_;
};

}  // namespace

const std::vector<FileDrop>& WindowFrame::drops() const {
  static const std::vector<FileDrop> none;
  return none;
}

GpuConfiguration gpu_configuration() {
  return GpuConfiguration{};
}

zk::Status run_native(const NativeOptions& options, const AppCreator& create,
                      GuiContext::Clock clock) {
  if (!clock) clock = [] { return Clock::now(); };
  GlfwLibrary glfw;
  if (!glfw.ok()) return zk::fail(display_error());

  GLFWwindow* w = create_glfw_window(options, nullptr);
  if (!w) {
    return zk::fail(zk::errors::window_shell_failed(
        fmt::format("cannot open the window \"{}\": {}", options.title, g_last_glfw_error)));
  }
  auto font_texture = std::make_shared<GlFontTexture>();
  {
    Windows windows(std::make_unique<Window>(w, options, font_texture,
                                             std::make_shared<SharedFonts>(), true, clock),
                    clock);
    Window& root = windows.root();
    std::unique_ptr<App> app = create(root.ctx());
    root.set_draw([&app](GuiContext& ctx) { app->update(ctx); });
    // A termination signal ends the loop as closing the window does.
    set_quit_wake([] { glfwPostEmptyEvent(); });
    windows.run(font_texture);
    set_quit_wake({});
    root.ctx().make_current();
    app->on_exit();
    app.reset();
    root.set_draw({});
    glfwMakeContextCurrent(root.glfw());
    release_gl_font_texture(*font_texture);
  }
  return {};
}

}  // namespace zorvik::gui::shell
