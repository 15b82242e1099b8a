// The drawing controls on screen: the draw button of the session window's toolbar and of the
// session bar, the floating palette shown while drawing is on, and the small buttons both are
// made of. Each records itself into the frame's widget record (its name as label, its tooltip
// as hover).
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "zorvik/gui/draw/draw_paint.hpp"
#include "zorvik/gui/draw/draw_state.hpp"
#include "zorvik/gui/shell/gui_context.hpp"

namespace zorvik::gui::draw {

struct ButtonResponse {
  bool clicked = false;
  bool hovered = false;
};

// The widths of the palette and its pieces, in points.
inline constexpr float kPaletteWidth = 158.0F;
inline constexpr float kPaletteSwatch = (kPaletteWidth - 14.0F) / 8.0F;

// A square-cornered icon button of exactly `size`: mint when selected, the hovered fill when
// hovered, faded ink when disabled. `name` and `hover` go to the record.
ButtonResponse draw_icon_button(shell::GuiContext& ctx, ImVec2 size, DrawIcon icon, bool selected,
                                bool enabled, const Rgba& current, const std::string& name,
                                const std::string& hover);
// A colour square; a click makes it the state's colour.
ButtonResponse color_swatch(shell::GuiContext& ctx, float side, DrawState& state,
                            const Rgba& colour, std::string_view name);
ButtonResponse stroke_size_button(shell::GuiContext& ctx, ImVec2 size, bool selected, bool enabled,
                                  float thickness, const std::string& name,
                                  const std::string& hover);
ButtonResponse smart_shapes_button(shell::GuiContext& ctx, ImVec2 size, bool selected, bool enabled,
                                   const std::string& hover);

// The toolbar's draw button: 30 points wide, a click switches drawing on or off.
ButtonResponse draw_toggle_button(shell::GuiContext& ctx, DrawState& state, bool enabled,
                                  const std::string& disabled_text,
                                  const std::string& shortcut_text);

// The fixed texts of the toggle's callers.
inline constexpr const char* kViewerDrawKeys = "Right Ctrl + Right Alt + D";
inline constexpr const char* kTooOldForDrawing =
    "The remote computer's Zorvik is too old for drawing: it needs 0.40 or later";
inline constexpr const char* kNoCompositorText =
    "Drawing over this screen is not possible here (no compositing window manager): it shows "
    "in the session windows";

// The palette's rows, 158 points wide; the action row's operations are appended to `ops`.
void draw_palette_contents(shell::GuiContext& ctx, DrawState& state, const Board& board,
                           std::string_view author, const DrawRights& rights,
                           std::vector<Annotate>& ops);
// The movable palette area `id`, first placed at `position`; nothing while drawing is off.
std::vector<Annotate> floating_draw_palette(shell::GuiContext& ctx, const std::string& id,
                                            ImVec2 position, DrawState& state, const Board& board,
                                            std::string_view author, const DrawRights& rights);

// The Draw menu's body: tools (choosing one switches drawing on), colours, sizes, smart shapes,
// undo, redo and clearing, with the keys of each.
std::vector<Annotate> draw_menu(shell::GuiContext& ctx, DrawState& state, const Board& board,
                                std::string_view author, const DrawRights& rights);

}  // namespace zorvik::gui::draw
