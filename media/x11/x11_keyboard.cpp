#include "zk/media/x11_keyboard.hpp"

#include "x11_connection.hpp"
#include "x11_keymap.hpp"

// xkb.h names a field `explicit`, which C++ reserves; it is included last, with the word renamed.
#define explicit xkb_explicit
#include <xcb/xkb.h>
#undef explicit

namespace zk::media {

KeysByKeycode keys_by_keycode(xcb_connection_t* c) {
  std::vector<std::string> names;
  if (x11::use_xkb(c)) {
    if (auto read = x11::read_xkb_key_names(c)) names = std::move(*read);
  }
  const x11::KeycodeTable keycodes = x11::keycodes_for(names);
  KeysByKeycode keys{};
  for (int k = 0; k < proto::kKeyCount; ++k) {
    const xcb_keycode_t code = keycodes[static_cast<std::size_t>(k)];
    if (code != 0 && !keys[code]) keys[code] = static_cast<proto::Key>(k);
  }
  return keys;
}

bool report_repeats_as_presses(xcb_connection_t* c) {
  if (!x11::use_xkb(c)) return false;
  const std::uint32_t flag = XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT;
  xcb_generic_error_t* error = nullptr;
  x11::Reply<xcb_xkb_per_client_flags_reply_t> reply(xcb_xkb_per_client_flags_reply(
      c, xcb_xkb_per_client_flags(c, XCB_XKB_ID_USE_CORE_KBD, flag, flag, 0, 0, 0), &error));
  x11::Reply<xcb_generic_error_t> owned(error);
  return reply != nullptr && (reply->value & flag) != 0;
}

}  // namespace zk::media
