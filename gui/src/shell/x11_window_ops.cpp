#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

#include "x11_window_ops.hpp"

#include <algorithm>
#include <vector>

namespace zorvik::gui::shell::x11 {

namespace {

// X errors of one request, caught instead of ending the process.
int g_errors = 0;
int count_error(Display*, XErrorEvent*) {
  ++g_errors;
  return 0;
}

class CatchErrors {
 public:
  explicit CatchErrors(Display* display) : display_(display) {
    XSync(display_, False);
    g_errors = 0;
    old_ = XSetErrorHandler(count_error);
  }
  ~CatchErrors() { XSetErrorHandler(old_); }
  CatchErrors(const CatchErrors&) = delete;
  CatchErrors& operator=(const CatchErrors&) = delete;
  bool ok() {
    XSync(display_, False);
    return g_errors == 0;
  }

 private:
  Display* display_;
  int (*old_)(Display*, XErrorEvent*) = nullptr;
};

Atom atom(Display* display, const char* name) {
  return XInternAtom(display, name, False);
}

// The 32-bit items of a property of `type`, at most `max`.
std::vector<unsigned long> items_of(Display* display, XWindow window, Atom property, Atom type,
                                    long max) {
  Atom actual = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<unsigned long> out;
  if (XGetWindowProperty(display, window, property, 0, max, False, type, &actual, &format, &count,
                         &after, &data) == Success &&
      data != nullptr) {
    if (format == 32) {
      const auto* values = reinterpret_cast<const unsigned long*>(data);
      out.assign(values, values + count);
    }
    XFree(data);
  }
  return out;
}

std::optional<XWindow> window_of(Display* display, XWindow window, Atom property) {
  const auto items = items_of(display, window, property, XA_WINDOW, 1);
  if (items.size() != 1) return std::nullopt;
  return items.front();
}

}  // namespace

void set_initial_state(Display* display, XWindow window, bool above, bool skip_taskbar,
                       bool never_focus) {
  std::vector<Atom> state;
  if (above) state.push_back(atom(display, "_NET_WM_STATE_ABOVE"));
  if (skip_taskbar) {
    state.push_back(atom(display, "_NET_WM_STATE_SKIP_TASKBAR"));
    state.push_back(atom(display, "_NET_WM_STATE_SKIP_PAGER"));
  }
  if (!state.empty()) {
    XChangeProperty(display, window, atom(display, "_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(state.data()),
                    static_cast<int>(state.size()));
  }
  if (never_focus) {
    XWMHints* hints = XGetWMHints(display, window);
    XWMHints fresh{};
    XWMHints* use = hints ? hints : &fresh;
    use->flags |= InputHint;
    use->input = False;
    XSetWMHints(display, window, use);
    if (hints) XFree(hints);
  }
  XFlush(display);
}

bool mark_window(Display* display, XWindow window, const char* property) {
  CatchErrors errors(display);
  const long one = 1;
  XChangeProperty(display, window, atom(display, property), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&one), 1);
  return errors.ok();
}

bool window_manager_moves(Display* display) {
  const Window root = DefaultRootWindow(display);
  const Atom check = atom(display, "_NET_SUPPORTING_WM_CHECK");
  const auto wm = window_of(display, root, check);
  if (!wm) return false;
  // A stale check window of a window manager that has ended does not point at itself.
  CatchErrors errors(display);
  const auto self = window_of(display, *wm, check);
  if (!errors.ok() || self != wm) return false;
  const auto supported = items_of(display, root, atom(display, "_NET_SUPPORTED"), XA_ATOM, 4096);
  return std::find(supported.begin(), supported.end(), atom(display, "_NET_WM_MOVERESIZE")) !=
         supported.end();
}

void start_move(Display* display, XWindow window, std::array<int, 2> pressed_at) {
  // The press grabbed the pointer for us; the window manager needs it for its move loop.
  XUngrabPointer(display, CurrentTime);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = atom(display, "_NET_WM_MOVERESIZE");
  event.xclient.format = 32;
  event.xclient.data.l[0] = pressed_at[0];
  event.xclient.data.l[1] = pressed_at[1];
  event.xclient.data.l[2] = 8;  // _NET_WM_MOVERESIZE_MOVE
  event.xclient.data.l[3] = Button1;
  event.xclient.data.l[4] = 1;  // a normal application
  XSendEvent(display, DefaultRootWindow(display), False,
             SubstructureRedirectMask | SubstructureNotifyMask, &event);
  XFlush(display);
}

std::optional<Pointer> pointer(Display* display, XWindow window) {
  Window root = None, child = None;
  int root_x = 0, root_y = 0, x = 0, y = 0;
  unsigned int mask = 0;
  if (!XQueryPointer(display, window, &root, &child, &root_x, &root_y, &x, &y, &mask)) {
    return std::nullopt;
  }
  return Pointer{{root_x, root_y}, (mask & Button1Mask) != 0};
}

void set_override_redirect(Display* display, XWindow window) {
  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;
  XChangeWindowAttributes(display, window, CWOverrideRedirect, &attributes);
  XFlush(display);
}

void set_input_passthrough(Display* display, XWindow window, bool through) {
  if (through) {
    XShapeCombineRectangles(display, window, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
  } else {
    // No input shape: the window's own bounds take the pointer.
    XShapeCombineMask(display, window, ShapeInput, 0, 0, None, ShapeSet);
  }
  XFlush(display);
}

void take_keyboard(Display* display, XWindow window) {
  CatchErrors errors(display);
  XSetInputFocus(display, window, RevertToParent, CurrentTime);
  (void)errors.ok();
}

void set_bounding_mask(Display* display, XWindow window, int width, int height,
                       const std::vector<std::uint8_t>& bits) {
  if (bits.empty() || width <= 0 || height <= 0) {
    XShapeCombineRectangles(display, window, ShapeBounding, 0, 0, nullptr, 0, ShapeSet, Unsorted);
  } else {
    const Pixmap mask =
        XCreateBitmapFromData(display, window, reinterpret_cast<const char*>(bits.data()),
                              static_cast<unsigned int>(width), static_cast<unsigned int>(height));
    XShapeCombineMask(display, window, ShapeBounding, 0, 0, mask, ShapeSet);
    XFreePixmap(display, mask);
  }
  XFlush(display);
}

void raise(Display* display, XWindow window) {
  XRaiseWindow(display, window);
  XFlush(display);
}

bool configure_waiting(Display* display, XWindow window) {
  struct Look {
    XWindow window;
    bool found = false;
  } look{window};
  // The predicate sees every queued event and takes none of them.
  XEvent unused;
  (void)XCheckIfEvent(
      display, &unused,
      [](Display*, XEvent* event, XPointer arg) -> Bool {
        auto* l = reinterpret_cast<Look*>(arg);
        if (event->type == ConfigureNotify && event->xconfigure.window == l->window)
          l->found = true;
        return False;
      },
      reinterpret_cast<XPointer>(&look));
  return look.found;
}

}  // namespace zorvik::gui::shell::x11
