// The keyboard of an X server as a program that takes it over sees it: which protocol key each
// keycode stands for (the inverse of what input injection presses), and key repeats reported as
// presses alone.
#pragma once

#include <array>
#include <optional>

#include <xcb/xcb.h>

#include "zk/proto/key.hpp"

namespace zk::media {

using KeysByKeycode = std::array<std::optional<proto::Key>, 256>;

// Read through XKB where the server has it, else by the evdev codes the server uses.
KeysByKeycode keys_by_keycode(xcb_connection_t* c);

// Asks the server to report a held key's repeats as presses without releases between them (XKB's
// detectable auto-repeat); false when it cannot.
bool report_repeats_as_presses(xcb_connection_t* c);

}  // namespace zk::media
