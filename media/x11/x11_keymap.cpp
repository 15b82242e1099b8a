#include "x11_keymap.hpp"

#include "x11_connection.hpp"
#include "zk/proto/key_codes.hpp"

// xkb.h names a field `explicit`, which C++ reserves; it is included last, with the word renamed.
#define explicit xkb_explicit
#include <xcb/xkb.h>
#undef explicit

namespace zk::media::x11 {

namespace {

// In `Key` order.
constexpr std::array<std::string_view, proto::kKeyCount> kNames = {
    "AC01", "AB05", "AB03", "AC03", "AD03", "AC04", "AC05", "AC06", "AD08", "AC07", "AC08",
    "AC09", "AB07", "AB06", "AD09", "AD10", "AD01", "AD04", "AC02", "AD05", "AD07", "AB04",
    "AD02", "AB02", "AD06", "AB01",                                                  // A..Z
    "AE10", "AE01", "AE02", "AE03", "AE04", "AE05", "AE06", "AE07", "AE08", "AE09",  // 0..9
    "FK01", "FK02", "FK03", "FK04", "FK05", "FK06", "FK07", "FK08", "FK09", "FK10", "FK11",
    "FK12",  // F1..F12
    "ESC",  "TAB",  "BKSP", "RTRN", "SPCE", "INS",  "DELE", "HOME", "END",  "PGUP", "PGDN",
    "LEFT", "RGHT", "UP",   "DOWN",  // editing and arrows
    "AE11", "AE12", "AD11", "AD12", "BKSL", "AC10", "AC11", "TLDE", "AB08", "AB09", "AB10",
    "LFSH", "LCTL", "LALT", "LWIN", "CAPS", "PRSC", "SCLK", "PAUS", "NMLK", "COMP", "RTSH",
    "RCTL", "RALT", "RWIN",  // punctuation, modifiers
    "KP0",  "KP1",  "KP2",  "KP3",  "KP4",  "KP5",  "KP6",  "KP7",  "KP8",  "KP9",  "KPDL",
    "KPAD", "KPSU", "KPMU", "KPDV", "KPEN",  // keypad
    "LSGT",                                  // the ISO key between left Shift and Z
};

}  // namespace

std::string_view xkb_key_name(proto::Key key) {
  const auto index = static_cast<std::size_t>(key);
  return index < kNames.size() ? kNames[index] : std::string_view{};
}

KeycodeTable keycodes_for(const std::vector<std::string>& names) {
  KeycodeTable table{};
  for (std::size_t i = 0; i < table.size(); ++i) {
    const auto key = static_cast<proto::Key>(i);
    const unsigned evdev_keycode = proto::key_codes(key).evdev + 8u;
    if (names.empty()) {
      table[i] = static_cast<xcb_keycode_t>(evdev_keycode);
      continue;
    }
    if (evdev_keycode < names.size() && names[evdev_keycode] == kNames[i]) {
      table[i] = static_cast<xcb_keycode_t>(evdev_keycode);
      continue;
    }
    for (std::size_t k = 8; k < names.size() && k <= 255; ++k) {
      if (names[k] == kNames[i]) {
        table[i] = static_cast<xcb_keycode_t>(k);
        break;
      }
    }
  }
  return table;
}

bool use_xkb(xcb_connection_t* c) {
  xcb_generic_error_t* error = nullptr;
  Reply<xcb_xkb_use_extension_reply_t> reply(xcb_xkb_use_extension_reply(
      c, xcb_xkb_use_extension(c, XCB_XKB_MAJOR_VERSION, XCB_XKB_MINOR_VERSION), &error));
  Reply<xcb_generic_error_t> owned(error);
  return reply != nullptr && reply->supported != 0;
}

Result<std::vector<std::string>> read_xkb_key_names(xcb_connection_t* c) {
  auto reply =
      wait_reply(c, xcb_xkb_get_names_reply,
                 xcb_xkb_get_names(c, XCB_XKB_ID_USE_CORE_KBD, XCB_XKB_NAME_DETAIL_KEY_NAMES),
                 "the keyboard's key names");
  if (!reply) return fail(std::move(reply.error()));
  const xcb_xkb_get_names_reply_t& r = **reply;
  xcb_xkb_get_names_value_list_t list{};
  xcb_xkb_get_names_value_list_unpack(xcb_xkb_get_names_value_list(&r), r.nTypes, r.indicators,
                                      r.virtualMods, r.groupNames, r.nKeys, r.nKeyAliases,
                                      r.nRadioGroups, r.which, &list);
  std::vector<std::string> names(256);
  if (list.keyNames == nullptr) return names;
  for (unsigned i = 0; i < r.nKeys && r.firstKey + i < names.size(); ++i) {
    const char* n = list.keyNames[i].name;
    std::size_t length = 0;
    while (length < 4 && n[length] != '\0')
      ++length;
    names[r.firstKey + i].assign(n, length);
  }
  return names;
}

KeyRepeatSettings read_key_repeat(xcb_connection_t* c, bool xkb) {
  KeyRepeatSettings settings;
  if (xkb) {
    auto controls =
        wait_reply(c, xcb_xkb_get_controls_reply, xcb_xkb_get_controls(c, XCB_XKB_ID_USE_CORE_KBD),
                   "the keyboard controls");
    if (controls) {
      const auto& r = **controls;
      settings.system_repeats = (r.enabledControls & XCB_XKB_BOOL_CTRL_REPEAT_KEYS) != 0;
      if (r.repeatDelay > 0 && r.repeatInterval > 0)
        settings.timing = KeyRepeat{.delay = std::chrono::milliseconds(r.repeatDelay),
                                    .interval = std::chrono::milliseconds(r.repeatInterval)};
      return settings;
    }
  }
  auto control = wait_reply(c, xcb_get_keyboard_control_reply, xcb_get_keyboard_control(c),
                            "the keyboard control");
  if (control) settings.system_repeats = (*control)->global_auto_repeat != XCB_AUTO_REPEAT_MODE_OFF;
  return settings;
}

}  // namespace zk::media::x11
