// What a session window changes in the settings, saved at once through the program's settings
// store: the macro list and the two keyboard modes. Only these fields are written, onto the
// settings as they are now, so nothing another window or the host saved meanwhile is lost.
#pragma once

#include "zorvik/gui/viewer/session_window.hpp"

namespace zorvik::gui::viewer {

// Saves the shared macro list; the caller holds the list's lock, so the last save holds the last
// list.
void keep_macros(const ViewerContext& context, const std::vector<settings::MacroDef>& macros);
// Saves the shared keyboard modes as they are when the save runs.
void keep_key_modes(const ViewerContext& context);

}  // namespace zorvik::gui::viewer
