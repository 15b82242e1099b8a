#include "zorvik/gui/session_bar/overlay_stacking.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>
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

  void keep_on_top(std::vector<std::uint32_t> windows) override {
    std::sort(windows.begin(), windows.end());
    {
      std::lock_guard lock(mutex_);
      if (windows == overlays_) return;
      overlays_ = std::move(windows);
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

  // Raises the overlays when a viewable window of another program lies above any of them.
  void raise_if_covered() {
    std::vector<std::uint32_t> overlays;
    {
      std::lock_guard lock(mutex_);
      overlays = overlays_;
    }
    if (overlays.empty()) return;
    Reply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(c_, xcb_query_tree(c_, root_), nullptr));
    if (!tree) return;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    // Bottom to top: the lowest overlay, then whether anything viewable is above it.
    int lowest = -1;
    for (int i = 0; i < count && lowest < 0; ++i) {
      if (std::binary_search(overlays.begin(), overlays.end(), children[i])) lowest = i;
    }
    if (lowest < 0) return;
    bool covered = false;
    for (int i = lowest + 1; i < count && !covered; ++i) {
      if (std::binary_search(overlays.begin(), overlays.end(), children[i])) continue;
      Reply<xcb_get_window_attributes_reply_t> attributes(
          xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, children[i]), nullptr));
      covered = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    }
    if (!covered) return;
    const std::uint32_t above = XCB_STACK_MODE_ABOVE;
    for (std::uint32_t w : overlays)
      xcb_configure_window(c_, w, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    xcb_flush(c_);
  }

  xcb_connection_t* c_;
  xcb_window_t root_;
  int wake_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<std::uint32_t> overlays_;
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
