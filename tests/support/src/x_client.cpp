#include "zk/testsupport/x_client.hpp"

#include <poll.h>

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

#include <xcb/shape.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

namespace zk::testsupport {

struct XClient::Impl {
  xcb_connection_t* c = nullptr;
  xcb_screen_t* screen = nullptr;
  xcb_gcontext_t gc = 0;
  std::array<std::uint32_t, 3> masks{0xff0000, 0x00ff00, 0x0000ff};
  xcb_window_t key_window = 0;
  std::vector<std::pair<std::uint8_t, bool>> keys;
  std::vector<std::array<std::int16_t, 2>> clicks;
  xcb_pixmap_t root_picture = XCB_NONE;

  // Takes the events that came for the test's own windows, recording keys and button presses,
  // until `done` holds or `timeout` has passed.
  template <class Done>
  void pump(Done done, std::chrono::milliseconds timeout) {
    const auto give_up = std::chrono::steady_clock::now() + timeout;
    while (!done() && std::chrono::steady_clock::now() < give_up) {
      xcb_generic_event_t* event = xcb_poll_for_event(c);
      if (event == nullptr) {
        if (xcb_connection_has_error(c) != 0) break;
        // Until the server sends something, or the time is up.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            give_up - std::chrono::steady_clock::now());
        pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
        (void)::poll(&fd, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
        continue;
      }
      const std::uint8_t type = event->response_type & 0x7f;
      if (type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE) {
        const auto* key = reinterpret_cast<const xcb_key_press_event_t*>(event);
        keys.emplace_back(key->detail, type == XCB_KEY_PRESS);
      } else if (type == XCB_BUTTON_PRESS) {
        const auto* button = reinterpret_cast<const xcb_button_press_event_t*>(event);
        clicks.push_back({button->root_x, button->root_y});
      }
      std::free(event);
    }
  }

  // 0xRRGGBB as a pixel of the root visual: each channel scaled to its mask's bits.
  std::uint32_t pixel_of(std::uint32_t rgb) const {
    std::uint32_t pixel = 0;
    for (int channel = 0; channel < 3; ++channel) {
      const std::uint32_t mask = masks[channel];
      if (mask == 0) continue;
      const int shift = std::countr_zero(mask);
      const std::uint32_t max = mask >> shift;
      const std::uint32_t value = (rgb >> (16 - 8 * channel)) & 0xff;
      pixel |= ((value * max + 127) / 255) << shift;
    }
    return pixel;
  }
  ~Impl() {
    if (c != nullptr) xcb_disconnect(c);
  }
  // A round trip: everything sent before it has been done by the server.
  Status sync(const char* what) {
    xcb_generic_error_t* error = nullptr;
    void* reply = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), &error);
    std::free(reply);
    std::free(error);
    if (xcb_connection_has_error(c) != 0 || reply == nullptr)
      return fail(
          Error::format("the test X client lost its connection while it tried to {}", what));
    return {};
  }
  xcb_atom_t atom(const std::string& name) {
    auto* reply = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(name.size()), name.c_str()), nullptr);
    const xcb_atom_t a = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return a;
  }
  // The first key giving `keysym`, and whether it is on the shifted level.
  std::optional<std::pair<std::uint8_t, bool>> keycode(std::uint32_t keysym) {
    const xcb_setup_t* setup = xcb_get_setup(c);
    const std::uint8_t first = setup->min_keycode;
    const auto count = static_cast<std::uint8_t>(setup->max_keycode - first + 1);
    auto* reply =
        xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, first, count), nullptr);
    if (reply == nullptr) return std::nullopt;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply);
    const int per = reply->keysyms_per_keycode;
    std::optional<std::pair<std::uint8_t, bool>> found;
    for (int level = 0; level < std::min(per, 2) && !found; ++level) {
      for (int i = 0; i < count && !found; ++i) {
        if (syms[i * per + level] == keysym)
          found = std::pair{static_cast<std::uint8_t>(first + i), level == 1};
      }
    }
    std::free(reply);
    return found;
  }
  // The class part of WM_CLASS ("instance\0class\0").
  std::string wm_class(xcb_window_t w) {
    auto* reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256), nullptr);
    std::string text;
    if (reply) {
      text.assign(static_cast<const char*>(xcb_get_property_value(reply)),
                  static_cast<std::size_t>(xcb_get_property_value_length(reply)));
    }
    std::free(reply);
    const auto nul = text.find('\0');
    if (nul == std::string::npos) return {};
    text = text.substr(nul + 1);
    return text.substr(0, text.find('\0'));
  }
};

XClient::XClient(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
XClient::XClient(XClient&&) noexcept = default;
XClient& XClient::operator=(XClient&&) noexcept = default;
XClient::~XClient() = default;

Result<XClient> XClient::connect(const std::string& display) {
  auto impl = std::make_unique<Impl>();
  int screen_number = 0;
  impl->c = xcb_connect(display.c_str(), &screen_number);
  if (xcb_connection_has_error(impl->c) != 0)
    return fail(Error::format("the test X client cannot connect to {}", display));
  auto it = xcb_setup_roots_iterator(xcb_get_setup(impl->c));
  for (int i = 0; i < screen_number && it.rem > 0; ++i)
    xcb_screen_next(&it);
  impl->screen = it.data;
  for (auto d = xcb_screen_allowed_depths_iterator(impl->screen); d.rem > 0; xcb_depth_next(&d)) {
    for (auto v = xcb_depth_visuals_iterator(d.data); v.rem > 0; xcb_visualtype_next(&v)) {
      if (v.data->visual_id == impl->screen->root_visual)
        impl->masks = {v.data->red_mask, v.data->green_mask, v.data->blue_mask};
    }
  }
  impl->gc = xcb_generate_id(impl->c);
  xcb_create_gc(impl->c, impl->gc, impl->screen->root, 0, nullptr);
  return XClient(std::move(impl));
}

Status XClient::fill(std::int16_t x, std::int16_t y, std::uint16_t width, std::uint16_t height,
                     std::uint32_t rgb) {
  const std::uint32_t value = impl_->pixel_of(rgb);
  xcb_change_gc(impl_->c, impl_->gc, XCB_GC_FOREGROUND, &value);
  const xcb_rectangle_t rect{x, y, width, height};
  xcb_poly_fill_rectangle(impl_->c, impl_->screen->root, impl_->gc, 1, &rect);
  return impl_->sync("draw");
}

Status XClient::fill_quadrants(std::uint16_t width, std::uint16_t height,
                               const std::array<std::uint32_t, 4>& rgb) {
  const auto hw = static_cast<std::uint16_t>(width / 2);
  const auto hh = static_cast<std::uint16_t>(height / 2);
  const auto x2 = static_cast<std::int16_t>(hw);
  const auto y2 = static_cast<std::int16_t>(hh);
  if (auto s = fill(0, 0, hw, hh, rgb[0]); !s) return s;
  if (auto s = fill(x2, 0, static_cast<std::uint16_t>(width - hw), hh, rgb[1]); !s) return s;
  if (auto s = fill(0, y2, hw, static_cast<std::uint16_t>(height - hh), rgb[2]); !s) return s;
  return fill(x2, y2, static_cast<std::uint16_t>(width - hw),
              static_cast<std::uint16_t>(height - hh), rgb[3]);
}

Status XClient::move_pointer(std::int16_t x, std::int16_t y) {
  xcb_test_fake_input(impl_->c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, impl_->screen->root, x, y,
                      0);
  return impl_->sync("move the pointer");
}

Status XClient::click(std::int16_t x, std::int16_t y, std::uint8_t button) {
  if (auto moved = move_pointer(x, y); !moved) return moved;
  // The window sees the pointer arrive before the button goes down, as a person's click is.
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  xcb_test_fake_input(impl_->c, XCB_BUTTON_PRESS, button, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  if (auto s = impl_->sync("press a pointer button"); !s) return s;
  // A frame between press and release, as a person's click has.
  std::this_thread::sleep_for(std::chrono::milliseconds(40));
  xcb_test_fake_input(impl_->c, XCB_BUTTON_RELEASE, button, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  if (auto s = impl_->sync("release a pointer button"); !s) return s;
  // A window that reads where the pointer is when it draws sees the release where it happened,
  // not wherever the pointer goes next.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  return {};
}

Status XClient::key(std::uint32_t keysym, const std::vector<std::uint32_t>& modifiers) {
  std::vector<std::uint8_t> held;
  for (std::uint32_t modifier : modifiers) {
    auto code = impl_->keycode(modifier);
    if (!code) return fail(Error::format("no key gives the keysym {:#x}", modifier));
    held.push_back(code->first);
  }
  auto code = impl_->keycode(keysym);
  if (!code) return fail(Error::format("no key gives the keysym {:#x}", keysym));
  // A symbol on the shifted level needs Shift, unless the caller holds it already.
  if (code->second) {
    auto shift = impl_->keycode(0xffe1);
    if (!shift) return fail(Error::from_text("the keyboard has no Shift key"));
    if (std::find(held.begin(), held.end(), shift->first) == held.end())
      held.push_back(shift->first);
  }
  for (std::uint8_t k : held)
    xcb_test_fake_input(impl_->c, XCB_KEY_PRESS, k, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  xcb_test_fake_input(impl_->c, XCB_KEY_PRESS, code->first, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  if (auto s = impl_->sync("press a key"); !s) return s;
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  xcb_test_fake_input(impl_->c, XCB_KEY_RELEASE, code->first, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  for (auto k = held.rbegin(); k != held.rend(); ++k)
    xcb_test_fake_input(impl_->c, XCB_KEY_RELEASE, *k, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  return impl_->sync("release a key");
}

Status XClient::type(std::string_view text, std::chrono::milliseconds gap) {
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte > 0x7e)
      return fail(Error::format("the test X client types only printable ASCII, not {:#x}", byte));
    // Printable ASCII characters are their own keysyms.
    if (auto s = key(byte); !s) return s;
    std::this_thread::sleep_for(gap);
  }
  return {};
}

Result<std::pair<std::int16_t, std::int16_t>> XClient::pointer_position() {
  auto* reply =
      xcb_query_pointer_reply(impl_->c, xcb_query_pointer(impl_->c, impl_->screen->root), nullptr);
  if (reply == nullptr) return fail(Error::from_text("the pointer could not be queried"));
  const std::pair<std::int16_t, std::int16_t> at{reply->root_x, reply->root_y};
  std::free(reply);
  return at;
}

Result<bool> XClient::key_down(std::uint8_t keycode) {
  auto* reply = xcb_query_keymap_reply(impl_->c, xcb_query_keymap(impl_->c), nullptr);
  if (reply == nullptr) return fail(Error::from_text("the keyboard could not be queried"));
  const bool down = (reply->keys[keycode / 8] >> (keycode % 8)) & 1;
  std::free(reply);
  return down;
}

Status XClient::open_key_window(std::int16_t x, std::int16_t y, std::uint32_t rgb) {
  xcb_connection_t* c = impl_->c;
  const xcb_window_t w = xcb_generate_id(c);
  const std::uint32_t values[] = {impl_->pixel_of(rgb), 1,
                                  XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE};
  xcb_create_window(c, XCB_COPY_FROM_PARENT, w, impl_->screen->root, x, y, 16, 16, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, impl_->screen->root_visual,
                    XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
  xcb_map_window(c, w);
  if (auto s = impl_->sync("open a window"); !s) return s;
  xcb_set_input_focus(c, XCB_INPUT_FOCUS_POINTER_ROOT, w, XCB_CURRENT_TIME);
  impl_->key_window = w;
  return impl_->sync("give a window the focus");
}

std::vector<std::pair<std::uint8_t, bool>> XClient::key_events(std::size_t count,
                                                               std::chrono::milliseconds timeout) {
  impl_->pump([&] { return impl_->keys.size() >= count; }, timeout);
  return impl_->keys;
}

Status XClient::open_click_window(std::int16_t x, std::int16_t y, std::uint16_t width,
                                  std::uint16_t height, std::uint32_t rgb) {
  xcb_connection_t* c = impl_->c;
  const xcb_window_t w = xcb_generate_id(c);
  const std::uint32_t values[] = {impl_->pixel_of(rgb), 1, XCB_EVENT_MASK_BUTTON_PRESS};
  xcb_create_window(c, XCB_COPY_FROM_PARENT, w, impl_->screen->root, x, y, width, height, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, impl_->screen->root_visual,
                    XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
  xcb_map_window(c, w);
  return impl_->sync("open a window");
}

std::vector<std::array<std::int16_t, 2>> XClient::clicks(std::size_t count,
                                                         std::chrono::milliseconds timeout) {
  impl_->pump([&] { return impl_->clicks.size() >= count; }, timeout);
  return impl_->clicks;
}

Status XClient::set_root_picture(std::uint32_t rgb) {
  xcb_connection_t* c = impl_->c;
  const xcb_window_t root = impl_->screen->root;
  if (impl_->root_picture == XCB_NONE) {
    impl_->root_picture = xcb_generate_id(c);
    xcb_create_pixmap(c, impl_->screen->root_depth, impl_->root_picture, root, 8, 8);
  }
  const std::uint32_t value = impl_->pixel_of(rgb);
  xcb_change_gc(c, impl_->gc, XCB_GC_FOREGROUND, &value);
  const xcb_rectangle_t all{0, 0, 8, 8};
  xcb_poly_fill_rectangle(c, impl_->root_picture, impl_->gc, 1, &all);
  xcb_change_window_attributes(c, root, XCB_CW_BACK_PIXMAP, &impl_->root_picture);
  xcb_clear_area(c, 0, root, 0, 0, 0, 0);
  // Where desktop programs and compositors look for the root's picture.
  for (const char* name : {"_XROOTPMAP_ID", "_XSETROOT_ID"}) {
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, root, impl_->atom(name), XCB_ATOM_PIXMAP, 32, 1,
                        &impl_->root_picture);
  }
  return impl_->sync("set the root's picture");
}

Result<std::vector<std::uint32_t>> XClient::stacking() {
  auto* tree =
      xcb_query_tree_reply(impl_->c, xcb_query_tree(impl_->c, impl_->screen->root), nullptr);
  if (!tree) return fail(Error::from_text("the test X client cannot list the windows"));
  const xcb_window_t* children = xcb_query_tree_children(tree);
  std::vector<std::uint32_t> out(children, children + xcb_query_tree_children_length(tree));
  std::free(tree);
  return out;
}

Result<std::vector<std::array<std::int32_t, 4>>> XClient::input_rectangles(std::uint32_t window) {
  auto* reply = xcb_shape_get_rectangles_reply(
      impl_->c, xcb_shape_get_rectangles(impl_->c, window, XCB_SHAPE_SK_INPUT), nullptr);
  if (!reply) return fail(Error::format("the input shape of window {} cannot be read", window));
  std::vector<std::array<std::int32_t, 4>> out;
  const xcb_rectangle_t* r = xcb_shape_get_rectangles_rectangles(reply);
  for (int i = 0; i < xcb_shape_get_rectangles_rectangles_length(reply); ++i)
    out.push_back({r[i].x, r[i].y, r[i].width, r[i].height});
  std::free(reply);
  return out;
}

Status XClient::grab_key(std::uint8_t keycode, std::uint16_t modifiers) {
  xcb_connection_t* c = impl_->c;
  const std::uint32_t mask = XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE;
  xcb_change_window_attributes(c, impl_->screen->root, XCB_CW_EVENT_MASK, &mask);
  auto* error =
      xcb_request_check(c, xcb_grab_key_checked(c, 1, impl_->screen->root, modifiers, keycode,
                                                XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
  if (error != nullptr) {
    std::free(error);
    return fail(Error::format("the test X client could not grab key {}", keycode));
  }
  return impl_->sync("grab a key");
}

Result<std::uint8_t> XClient::keycode_of(std::uint32_t keysym) {
  const xcb_setup_t* setup = xcb_get_setup(impl_->c);
  const std::uint8_t first = setup->min_keycode;
  const auto count = static_cast<std::uint8_t>(setup->max_keycode - first + 1);
  auto* reply = xcb_get_keyboard_mapping_reply(
      impl_->c, xcb_get_keyboard_mapping(impl_->c, first, count), nullptr);
  if (reply == nullptr) return fail(Error::from_text("the keyboard map could not be read"));
  const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply);
  std::uint8_t found = 0;
  for (int i = 0; i < count && found == 0; ++i) {
    if (syms[i * reply->keysyms_per_keycode] == keysym)
      found = static_cast<std::uint8_t>(first + i);
  }
  std::free(reply);
  return found;
}

Result<XWindow> XClient::wait_for_window(const std::string& wm_class,
                                         std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    auto* tree =
        xcb_query_tree_reply(impl_->c, xcb_query_tree(impl_->c, impl_->screen->root), nullptr);
    if (!tree) return fail(Error::from_text("the test X client cannot list the windows"));
    const xcb_window_t* children = xcb_query_tree_children(tree);
    const int count = xcb_query_tree_children_length(tree);
    std::vector<xcb_window_t> windows(children, children + count);
    std::free(tree);
    // A window manager puts each program's window inside a frame of its own.
    const std::size_t top_level = windows.size();
    for (std::size_t i = 0; i < top_level; ++i) {
      auto* inside = xcb_query_tree_reply(impl_->c, xcb_query_tree(impl_->c, windows[i]), nullptr);
      if (!inside) continue;
      const xcb_window_t* more = xcb_query_tree_children(inside);
      windows.insert(windows.end(), more, more + xcb_query_tree_children_length(inside));
      std::free(inside);
    }
    for (xcb_window_t w : windows) {
      auto* attributes = xcb_get_window_attributes_reply(
          impl_->c, xcb_get_window_attributes(impl_->c, w), nullptr);
      const bool mapped = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
      std::free(attributes);
      if (!mapped || impl_->wm_class(w) != wm_class) continue;
      auto* geometry = xcb_get_geometry_reply(impl_->c, xcb_get_geometry(impl_->c, w), nullptr);
      auto* where = xcb_translate_coordinates_reply(
          impl_->c, xcb_translate_coordinates(impl_->c, w, impl_->screen->root, 0, 0), nullptr);
      XWindow found{w, where ? where->dst_x : std::int16_t{0},
                    where ? where->dst_y : std::int16_t{0},
                    geometry ? geometry->width : std::uint16_t{0},
                    geometry ? geometry->height : std::uint16_t{0}};
      std::free(geometry);
      std::free(where);
      return found;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      return fail(Error::format("no window of class {} appeared", wm_class));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

Result<std::vector<std::uint32_t>> XClient::property32(std::uint32_t window,
                                                       const std::string& name) {
  const xcb_atom_t property = impl_->atom(name);
  auto* reply = xcb_get_property_reply(
      impl_->c, xcb_get_property(impl_->c, 0, window, property, XCB_ATOM_ANY, 0, 1u << 24),
      nullptr);
  if (!reply) return fail(Error::format("the test X client cannot read {}", name));
  std::vector<std::uint32_t> items;
  if (reply->format == 32) {
    const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
    items.assign(values, values + xcb_get_property_value_length(reply) / 4);
  }
  std::free(reply);
  return items;
}

Status XClient::request_close(std::uint32_t window) {
  xcb_client_message_event_t event;
  std::memset(&event, 0, sizeof event);
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = window;
  event.type = impl_->atom("WM_PROTOCOLS");
  event.data.data32[0] = impl_->atom("WM_DELETE_WINDOW");
  event.data.data32[1] = XCB_CURRENT_TIME;
  xcb_send_event(impl_->c, 0, window, XCB_EVENT_MASK_NO_EVENT,
                 reinterpret_cast<const char*>(&event));
  return impl_->sync("close a window");
}

Status XClient::change_root_cursor(int times) {
  xcb_connection_t* c = impl_->c;
  const xcb_font_t font = xcb_generate_id(c);
  xcb_open_font(c, font, 6, "cursor");
  // Two glyphs of the standard cursor font (an arrow and a cross), taken in turn.
  std::array<xcb_cursor_t, 2> cursors{};
  const std::array<std::uint16_t, 2> glyphs{68, 34};
  for (std::size_t i = 0; i < cursors.size(); ++i) {
    cursors[i] = xcb_generate_id(c);
    xcb_create_glyph_cursor(c, cursors[i], font, font, glyphs[i], glyphs[i] + 1, 0, 0, 0, 0xffff,
                            0xffff, 0xffff);
  }
  for (int n = 0; n < times; ++n) {
    const std::uint32_t cursor = cursors[n % 2];
    xcb_change_window_attributes(c, impl_->screen->root, XCB_CW_CURSOR, &cursor);
  }
  const std::uint32_t none = XCB_NONE;
  xcb_change_window_attributes(c, impl_->screen->root, XCB_CW_CURSOR, &none);
  for (const auto cursor : cursors)
    xcb_free_cursor(c, cursor);
  xcb_close_font(c, font);
  return impl_->sync("change the pointer image");
}

}  // namespace zk::testsupport
