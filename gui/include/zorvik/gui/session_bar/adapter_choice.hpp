// Which graphics adapter the session bar draws with: one that can show the desktop through the
// bar comes first, Direct3D 12 breaks ties.
#pragma once

#include <optional>
#include <vector>

#include "zk/base/error.hpp"
#include "zorvik/gui/shell/graphics_adapter.hpp"

namespace zorvik::gui::session_bar {

using shell::Adapter;
using shell::Backend;
using shell::Surface;

// The first see-through Direct3D 12 adapter, else the first see-through one, else the first
// Direct3D 12 one, else the first; logs "the session bar draws with {} on {} (see-through: {})".
// An empty list is the error "no graphics adapter", unlogged.
zk::Result<Adapter> select_graphics_adapter(const std::vector<Adapter>& adapters,
                                            const std::optional<Surface>& surface);

}  // namespace zorvik::gui::session_bar
