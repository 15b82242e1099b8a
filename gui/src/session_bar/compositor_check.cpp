#include "zorvik/gui/session_bar/compositor_check.hpp"

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace zorvik::gui::session_bar {

namespace {

struct Connection {
  xcb_connection_t* c = nullptr;
  xcb_atom_t selection = XCB_ATOM_NONE;
  ~Connection() {
    if (c) xcb_disconnect(c);
  }
};

}  // namespace

zk::Result<std::function<bool()>> connect_compositor_check() {
  int screen = 0;
  auto connection = std::make_shared<Connection>();
  connection->c = xcb_connect(nullptr, &screen);
  if (xcb_connection_has_error(connection->c) != 0)
    return zk::fail(zk::Error::from_text("cannot open the display"));
  const std::string name = "_NET_WM_CM_S" + std::to_string(screen);
  xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
      connection->c,
      xcb_intern_atom(connection->c, 0, static_cast<std::uint16_t>(name.size()), name.c_str()),
      nullptr);
  if (!atom) return zk::fail(zk::Error::format("cannot name {}", name));
  connection->selection = atom->atom;
  std::free(atom);
  return std::function<bool()>([connection] {
    xcb_get_selection_owner_reply_t* owner = xcb_get_selection_owner_reply(
        connection->c, xcb_get_selection_owner(connection->c, connection->selection), nullptr);
    const bool owned = owner != nullptr && owner->owner != XCB_WINDOW_NONE;
    std::free(owner);
    return owned;
  });
}

}  // namespace zorvik::gui::session_bar
