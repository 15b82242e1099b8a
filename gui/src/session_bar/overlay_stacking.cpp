#include "zorvik/gui/session_bar/overlay_stacking.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>

#include "zk/base/thread_name.hpp"

namespace zorvik::gui::session_bar {

namespace {

struct FreeReply {
  void operator()(void* p) const { std::free(p); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeReply>;

class XcbStacking final : public OverlayStacking {
 public:
  XcbStacking(xcb_connection_t* c, xcb_window_t root, int wake) : c_(c), root_(root), wake_(wake) {
    thread_ = zk::base::spawn_named("zorvik-overlay-stack", [this] { run(); });
  }
  ~XcbStacking() override {
    stop_ = true;
    poke();
    thread_.join();
    ::close(wake_);
    xcb_disconnect(c_);
  }
  XcbStacking(const XcbStacking&) = delete;
  XcbStacking& operator=(const XcbStacking&) = delete;

  void keep_on_top(std::vector<std::uint32_t> windows, std::vector<std::uint32_t> above) override {
    std::sort(windows.begin(), windows.end());
    {
      std::lock_guard lock(mutex_);
      if (windows == overlays_ && above == above_) return;
      overlays_ = std::move(windows);
      above_ = std::move(above);
    }
    // A new overlay is checked at once, not only at the next change of the stack.
    poke();
  }

 private:
  void poke() {
    const std::uint64_t one = 1;
    (void)::write(wake_, &one, sizeof one);
  }

  void run() {
    pollfd fds[2] = {{xcb_get_file_descriptor(c_), POLLIN, 0}, {wake_, POLLIN, 0}};
    while (!stop_ && xcb_connection_has_error(c_) == 0) {
      (void)::poll(fds, 2, -1);
      if (fds[1].revents != 0) {
        std::uint64_t count = 0;
        (void)::read(wake_, &count, sizeof count);
      }
      // One look at the stack for all that came meanwhile.
      bool changed = fds[1].revents != 0;
      while (Reply<xcb_generic_event_t> event{xcb_poll_for_event(c_)}) {
        const std::uint8_t type = event->response_type & 0x7F;
        changed = changed || type == XCB_MAP_NOTIFY || type == XCB_CONFIGURE_NOTIFY ||
                  type == XCB_CIRCULATE_NOTIFY || type == XCB_REPARENT_NOTIFY;
      }
      if (changed && !stop_) raise_if_covered();
    }
  }

  // The root's child that holds `window`: itself, or the frame a window manager put it in.
  std::optional<xcb_window_t> top_level(xcb_window_t window) {
    for (int depth = 0; depth < 8; ++depth) {
      Reply<xcb_query_tree_reply_t> tree(
          xcb_query_tree_reply(c_, xcb_query_tree(c_, window), nullptr));
      if (!tree) return std::nullopt;
      if (tree->parent == root_) return window;
      if (tree->parent == XCB_WINDOW_NONE) return std::nullopt;
      window = tree->parent;
    }
    return std::nullopt;
  }

  // Puts the overlays back above every other program's windows and below the bar's own when
  // the stack has them out of that order.
  void raise_if_covered() {
    std::vector<std::uint32_t> overlays, above;
    {
      std::lock_guard lock(mutex_);
      overlays = overlays_;
      above = above_;
    }
    if (overlays.empty()) return;
    Reply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(c_, xcb_query_tree(c_, root_), nullptr));
    if (!tree) return;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    // Bottom to top; what lies below the lowest overlay does not matter.
    int lowest = -1;
    for (int i = 0; i < count && lowest < 0; ++i) {
      if (std::binary_search(overlays.begin(), overlays.end(), children[i])) lowest = i;
    }
    if (lowest < 0) return;
    std::vector<StackEntry> stack(static_cast<std::size_t>(count));
    std::vector<xcb_get_window_attributes_cookie_t> asked;
    for (int i = lowest + 1; i < count; ++i)
      asked.push_back(xcb_get_window_attributes(c_, children[i]));
    for (int i = 0; i < count; ++i) {
      stack[static_cast<std::size_t>(i)].window = children[i];
      if (i <= lowest) continue;
      Reply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(
          c_, asked[static_cast<std::size_t>(i - lowest - 1)], nullptr));
      // An input-only window shows nothing: it covers no overlay.
      stack[static_cast<std::size_t>(i)].shown = attributes &&
                                                 attributes->map_state == XCB_MAP_STATE_VIEWABLE &&
                                                 attributes->_class != XCB_WINDOW_CLASS_INPUT_ONLY;
    }
    std::vector<BarTop> bar;
    for (std::uint32_t client : above) {
      if (auto top = top_level(client)) bar.push_back({client, *top});
    }
    std::vector<std::uint32_t> in_order;
    for (int i = 0; i < count; ++i) {
      if (std::binary_search(overlays.begin(), overlays.end(), children[i]))
        in_order.push_back(children[i]);
    }
    const StackFix fix = stack_fix(stack, in_order, bar);
    if (!fix.needed()) return;
    const std::uint32_t above_all = XCB_STACK_MODE_ABOVE;
    for (std::uint32_t w : fix.raise_bar)
      xcb_configure_window(c_, w, XCB_CONFIG_WINDOW_STACK_MODE, &above_all);
    if (fix.overlays_below) {
      // Each directly below the bar's lowest window, in their order.
      const std::uint32_t values[] = {*fix.overlays_below, XCB_STACK_MODE_BELOW};
      for (std::uint32_t w : in_order)
        xcb_configure_window(c_, w, XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE,
                             values);
    } else if (fix.overlays_on_top) {
      for (std::uint32_t w : in_order)
        xcb_configure_window(c_, w, XCB_CONFIG_WINDOW_STACK_MODE, &above_all);
    }
    xcb_flush(c_);
  }

  xcb_connection_t* c_;
  xcb_window_t root_;
  int wake_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<std::uint32_t> overlays_;
  std::vector<std::uint32_t> above_;
  std::thread thread_;
};

}  // namespace

zk::Result<std::unique_ptr<OverlayStacking>> start_overlay_stacking() {
  int screen = 0;
  xcb_connection_t* c = xcb_connect(nullptr, &screen);
  if (xcb_connection_has_error(c) != 0) {
    xcb_disconnect(c);
    return zk::fail(zk::Error::from_text("cannot open the display"));
  }
  auto it = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; i < screen && it.rem > 0; ++i)
    xcb_screen_next(&it);
  const xcb_window_t root = it.data->root;
  const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  Reply<xcb_generic_error_t> error(xcb_request_check(
      c, xcb_change_window_attributes_checked(c, root, XCB_CW_EVENT_MASK, &mask)));
  if (error) {
    xcb_disconnect(c);
    return zk::fail(zk::Error::from_text("cannot watch the root window's children"));
  }
  const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake < 0) {
    xcb_disconnect(c);
    return zk::fail(zk::Error::from_text("cannot make the stacking watch's wake-up"));
  }
  return std::unique_ptr<OverlayStacking>(new XcbStacking(c, root, wake));
}

}  // namespace zorvik::gui::session_bar
