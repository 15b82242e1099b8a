#include "zorvik/gui/keyhook/keyboard_hook.hpp"

#include <poll.h>
#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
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
// How often the thread looks at capture and focus between key events.
constexpr int kPollMs = 50;

std::uint64_t now_ms() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

struct Hook {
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
  if (xcb_connection_has_error(conn.c) != 0) {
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
  pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
  while (xcb_connection_has_error(c) == 0) {
    (void)::poll(&fd, 1, kPollMs);
    const bool fresh = capture_fresh(h.capture_on.load(std::memory_order_relaxed),
                                     h.capture_stamp_ms.load(std::memory_order_relaxed), now_ms());
    const xcb_window_t window = h.window.load(std::memory_order_relaxed);
    ours = grabbed ? *grabbed == window && focus_in(c, window) : focus_in(c, window);
    while (Reply<xcb_generic_event_t> event{xcb_poll_for_event(c)}) {
      const std::uint8_t type = event->response_type & 0x7F;
      if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE) continue;
      const auto* key_event = reinterpret_cast<const xcb_key_press_event_t*>(event.get());
      const bool up = type == XCB_KEY_RELEASE;
      {
        std::lock_guard lock(h.state_mutex);
        // Under a grab a key cannot be handed back to the desktop: what the hook would pass on
        // is dropped.
        (void)hook_key(h.state, keys[key_event->detail], up, ours, fresh);
      }
      deliver();
    }
    bool held = false;
    {
      std::lock_guard lock(h.state_mutex);
      held = h.state.held_keys.any();
    }
    if (!grabbed && fresh && ours) {
      if (grab(c, window)) grabbed = window;
    } else if (grabbed && !(fresh && ours && *grabbed == window) && !held) {
      // Releases of keys sent down still go remote before the desktop has the keyboard back.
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

// The releases of everything held, for the sink the presses went to.
std::vector<KeyPair> release_held() {
  Hook& h = hook();
  std::vector<KeyPair> ups;
  std::lock_guard lock(h.state_mutex);
  for (std::size_t k = 0; k < h.state.held_keys.size(); ++k) {
    if (h.state.held_keys.test(k)) ups.emplace_back(static_cast<std::uint8_t>(k), false);
  }
  h.state.held_keys.reset();
  return ups;
}

}  // namespace

bool keyboard_hook_available() {
  start_keyboard_hook();
  return hook().installed.load();
}

void set_key_capture(bool on, std::uint32_t window) {
  Hook& h = hook();
  if (!on) {
    h.capture_on.store(false, std::memory_order_relaxed);
    return;
  }
  start_keyboard_hook();
  h.window.store(window, std::memory_order_relaxed);
  h.capture_stamp_ms.store(now_ms(), std::memory_order_relaxed);
  h.capture_on.store(true, std::memory_order_relaxed);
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
  for (const auto& [key, down] : release_held())
    (*old)(key, down);
}

void clear_key_sink(const KeySink& sink) {
  Hook& h = hook();
  {
    std::lock_guard lock(h.sink_mutex);
    if (!sink || h.sink != sink) return;
    h.sink.reset();
  }
  for (const auto& [key, down] : release_held())
    (*sink)(key, down);
}

}  // namespace zorvik::gui::keyhook
