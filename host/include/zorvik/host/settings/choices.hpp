// The settings' two presets that session windows apply: picture quality and clipboard direction.
#pragma once

#include <cstdint>

#include "zk/client/clipboard_state.hpp"
#include "zk/proto/quality.hpp"

namespace zorvik::settings {

// "Speed", "Balanced", "Quality": the preset session windows ask of hosts.
using Quality = zk::proto::Quality;

// Who may send a clipboard to whom: the controller library's own values.
using ClipboardMode = zk::client::ClipboardMode;

}  // namespace zorvik::settings
