#include "zorvik/gui/keyhook/keyboard_hook.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <mutex>
#include <optional>

#include "zk/base/log.hpp"
#include "zk/base/thread_name.hpp"
#include "zk/media/x11_keyboard.hpp"

namespace zorvik::gui::keyhook {

namespace {

constexpr const char* kLogTarget = "zorvik::keyhook::imp";
constexpr std::chrono::seconds kStartWait{2};
// How often the thread looks at capture and focus between key events; a change of capture
// wakes it at once, so that the keyboard is taken before the next key.
constexpr int kPollMs = 50;

std::uint64_t now_ms() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

class EventFd {
 public:
  EventFd() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  EventFd(const EventFd&) = delete;
  EventFd& operator=(const EventFd&) = delete;
  ~EventFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  void signal() const {
    const std::uint64_t one = 1;
    if (fd_ >= 0) (void)::write(fd_, &one, sizeof one);
  }

 private:
  int fd_;
};

struct Hook {
  EventFd wake;
  std::atomic<bool> capture_on{false};
  std::atomic<std::uint64_t> capture_stamp_ms{0};
  std::atomic<std::uint32_t> window{0};
  std::atomic<bool> installed{false};

  std::mutex sink_mutex;
  KeySink sink;

  std::mutex state_mutex;
  HookState state;
};

Hook& hook() {
  static Hook* const instance = new Hook();  // lives as long as its detached thread
  return *instance;
}

struct Connection {
  xcb_connection_t* c = nullptr;
  explicit Connection(xcb_connection_t* connection) : c(connection) {}
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() {
    if (c != nullptr) xcb_disconnect(c);
  }
};

struct FreeReply {
  void operator()(void* p) const { std::free(p); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeReply>;

// The focus is on `window` or inside it.
bool focus_in(xcb_connection_t* c, xcb_window_t window) {
  if (window == XCB_NONE) return false;
  Reply<xcb_get_input_focus_reply_t> focus(
      xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  if (!focus) return false;
  xcb_window_t at = focus->focus;
  for (int depth = 0; depth < 32 && at != XCB_NONE && at != XCB_INPUT_FOCUS_POINTER_ROOT; ++depth) {
    if (at == window) return true;
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, at), nullptr));
    if (!tree || tree->parent == XCB_NONE || tree->parent == tree->root) return false;
    at = tree->parent;
  }
  return false;
}

bool grab(xcb_connection_t* c, xcb_window_t window) {
  Reply<xcb_grab_keyboard_reply_t> reply(xcb_grab_keyboard_reply(
      c,
      xcb_grab_keyboard(c, 0, window, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
      nullptr));
  return reply && reply->status == XCB_GRAB_STATUS_SUCCESS;
}

// The known keys held down now, asked after the grab so that no press falls between the two.
KeySet keys_down(xcb_connection_t* c, const zk::media::KeysByKeycode& keys) {
  KeySet down;
  Reply<xcb_query_keymap_reply_t> map(xcb_query_keymap_reply(c, xcb_query_keymap(c), nullptr));
  if (!map) return down;
  for (std::size_t code = 0; code < keys.size(); ++code) {
    if (keys[code] && ((map->keys[code / 8] >> (code % 8)) & 1) != 0)
      down.set(static_cast<std::size_t>(*keys[code]));
  }
  return down;
}

// What the hook passes on while it holds the keyboard would reach nobody: it goes to the window
// the keyboard was taken from, as the event it was. A release always does, so that the window
// holds no key that is not held; a press only while the focus is the program's.
void return_to_window(xcb_connection_t* c, xcb_window_t window, const xcb_key_press_event_t& event,
                      bool up, bool ours) {
  if (!up && !ours) return;
  xcb_key_press_event_t copy = event;
  copy.event = window;
  const std::uint32_t mask = up ? XCB_EVENT_MASK_KEY_RELEASE : XCB_EVENT_MASK_KEY_PRESS;
  char bytes[32] = {};
  static_assert(sizeof copy <= sizeof bytes);
  std::memcpy(bytes, &copy, sizeof copy);
  xcb_send_event(c, 0, window, mask, bytes);
  xcb_flush(c);
}

// Hands what waits to the installed sink, outside the state's lock.
void deliver() {
  Hook& h = hook();
  KeySink sink;
  {
    std::lock_guard lock(h.sink_mutex);
    sink = h.sink;
  }
  if (!sink) return;
  std::vector<KeyPair> pairs;
  {
    std::lock_guard lock(h.state_mutex);
    pairs = std::exchange(h.state.pending_events, {});
  }
  for (const auto& [key, down] : pairs)
    (*sink)(key, down);
}

void hook_loop(std::promise<bool> answer) {
  Hook& h = hook();
  Connection conn(xcb_connect(nullptr, nullptr));
  if (xcb_connection_has_error(conn.c) != 0 || h.wake.get() < 0) {
    answer.set_value(false);
    return;
  }
  xcb_connection_t* c = conn.c;
  // Without it the server reports a held key as releases and presses, each a new press here.
  if (!zk::media::report_repeats_as_presses(c))
    zk::log::debug(kLogTarget, "held keys repeat as releases and presses on this server");
  const zk::media::KeysByKeycode keys = zk::media::keys_by_keycode(c);
  answer.set_value(true);

  std::optional<xcb_window_t> grabbed;
  bool ours = false;
  std::array<pollfd, 2> fds{pollfd{xcb_get_file_descriptor(c), POLLIN, 0},
                            pollfd{h.wake.get(), POLLIN, 0}};
  while (xcb_connection_has_error(c) == 0) {
    (void)::poll(fds.data(), fds.size(), kPollMs);
    if ((fds[1].revents & POLLIN) != 0) {
      std::uint64_t count = 0;
      (void)::read(h.wake.get(), &count, sizeof count);
    }
    const bool fresh = capture_fresh(h.capture_on.load(std::memory_order_relaxed),
                                     h.capture_stamp_ms.load(std::memory_order_relaxed), now_ms());
    const xcb_window_t window = h.window.load(std::memory_order_relaxed);
    ours = grabbed ? *grabbed == window && focus_in(c, window) : focus_in(c, window);
    while (Reply<xcb_generic_event_t> event{xcb_poll_for_event(c)}) {
      const std::uint8_t type = event->response_type & 0x7F;
      if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE) continue;
      const auto* key_event = reinterpret_cast<const xcb_key_press_event_t*>(event.get());
      const bool up = type == XCB_KEY_RELEASE;
      Verdict verdict = Verdict::Swallow;
      {
        std::lock_guard lock(h.state_mutex);
        verdict = hook_key(h.state, keys[key_event->detail], up, ours, fresh);
      }
      if (verdict == Verdict::Pass && grabbed) return_to_window(c, *grabbed, *key_event, up, ours);
      deliver();
    }
    bool keep = false;
    {
      std::lock_guard lock(h.state_mutex);
      keep = keep_grab(h.state, fresh && (!grabbed || *grabbed == window), ours);
    }
    if (!grabbed && fresh && ours) {
      if (grab(c, window)) {
        grabbed = window;
        const KeySet down = keys_down(c, keys);
        {
          std::lock_guard lock(h.state_mutex);
          keyboard_taken(h.state, down, ours, fresh);
        }
        deliver();
      }
    } else if (grabbed && !keep) {
      xcb_ungrab_keyboard(c, XCB_CURRENT_TIME);
      xcb_flush(c);
      grabbed.reset();
    }
  }
  zk::log::warn(kLogTarget, "the keyboard hook lost its display; system keys are not captured");
}

void start_keyboard_hook() {
  static std::once_flag once;
  std::call_once(once, [] {
    std::promise<bool> answer;
    std::future<bool> answered = answer.get_future();
    try {
      std::thread thread = zk::base::spawn_named(
          "zorvik-keyhook", [a = std::move(answer)]() mutable { hook_loop(std::move(a)); });
      thread.detach();
    } catch (const std::system_error&) {
      // The promise went with the thread's data: the wait below ends at once.
    }
    bool installed = false;
    try {
      installed = answered.wait_for(kStartWait) == std::future_status::ready && answered.get();
    } catch (const std::future_error&) {
      installed = false;
    }
    hook().installed.store(installed);
    if (!installed)
      zk::log::warn(kLogTarget,
                    "keyboard hook could not be installed; system keys will not be "
                    "captured");
  });
}

std::vector<KeyPair> take_held() {
  Hook& h = hook();
  std::lock_guard lock(h.state_mutex);
  return release_held(h.state);
}

}  // namespace

bool keyboard_hook_available() {
  start_keyboard_hook();
  return hook().installed.load();
}

void set_key_capture(bool on, std::uint32_t window) {
  Hook& h = hook();
  if (!on) {
    if (h.capture_on.exchange(false, std::memory_order_relaxed)) h.wake.signal();
    return;
  }
  start_keyboard_hook();
  const bool moved = h.window.exchange(window, std::memory_order_relaxed) != window;
  h.capture_stamp_ms.store(now_ms(), std::memory_order_relaxed);
  if (!h.capture_on.exchange(true, std::memory_order_relaxed) || moved) h.wake.signal();
}

HookEvents take_hook_events() {
  Hook& h = hook();
  std::lock_guard lock(h.state_mutex);
  HookEvents out;
  out.keys = std::exchange(h.state.pending_events, {});
  out.full_screen_chord = std::exchange(h.state.full_screen_chord, false);
  out.pointer_chord = std::exchange(h.state.pointer_chord, false);
  out.drawing_chord = std::exchange(h.state.drawing_chord, false);
  return out;
}

void set_key_sink(KeySink sink) {
  Hook& h = hook();
  KeySink old;
  {
    std::lock_guard lock(h.sink_mutex);
    if (h.sink == sink) return;
    old = std::exchange(h.sink, std::move(sink));
  }
  if (!old) return;
  for (const auto& [key, down] : take_held())
    (*old)(key, down);
}

void clear_key_sink(const KeySink& sink) {
  Hook& h = hook();
  {
    std::lock_guard lock(h.sink_mutex);
    if (!sink || h.sink != sink) return;
    h.sink.reset();
  }
  for (const auto& [key, down] : take_held())
    (*sink)(key, down);
}

}  // namespace zorvik::gui::keyhook
