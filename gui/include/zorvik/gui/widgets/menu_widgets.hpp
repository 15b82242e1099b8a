// The widgets the session window's toolbar, menus and screens are drawn with. Each records
// itself into the frame's widget record (kind, label or value, rectangles, layer), and draws the
// emoji of its label as symbol glyphs while keeping the label itself exact.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "zorvik/gui/shell/gui_context.hpp"

namespace zorvik::gui::widgets {

// A label already through the UI tweaks, with its look.
struct Prepared {
  Prepared(std::string label, std::optional<shell::Colour> look = std::nullopt, bool bold = false)
      : text(std::move(label)), colour(look), strong(bold) {}
  std::string text;
  std::optional<shell::Colour> colour;
  bool strong = false;
};

// The toolkit's checkbox on `place`, its corners at `buttons.checkbox_radius` (or `radius`).
// True when a click changed it.
bool tweaked_checkbox(shell::GuiContext& ctx, bool& place, const std::string& label);
bool tweaked_checkbox(shell::GuiContext& ctx, bool& place, const std::string& label, float radius);
// A selectable entry with those corners; true when clicked.
bool tweaked_selectable(shell::GuiContext& ctx, bool selected, const Prepared& text);
bool tweaked_selectable(shell::GuiContext& ctx, bool selected, std::string_view label);
bool tweaked_selectable(shell::GuiContext& ctx, bool selected, std::string_view label,
                        float radius);
// Selected while `place` holds `value`; a click stores it. True when clicked.
bool selectable_value_u8(shell::GuiContext& ctx, std::uint8_t& place, std::uint8_t value,
                         const Prepared& text);
bool selectable_value_u8(shell::GuiContext& ctx, bool& place, bool value, const Prepared& text);

// A button; `hover` shows as its tooltip, also while disabled. A button whose label changes
// while it is shown (a count, a clock) has an `id` that does not, or a click across the change
// is lost.
bool button(shell::GuiContext& ctx, const std::string& label, const std::string& hover = {},
            std::string_view id = {});
// A selectable button sized to its text, for a row.
bool selectable_button(shell::GuiContext& ctx, const std::string& label, bool selected,
                       const std::string& hover = {},
                       std::optional<shell::Colour> fill = std::nullopt, std::string_view id = {});
// A text label, in `colour` when given.
void label(shell::GuiContext& ctx, const std::string& text,
           std::optional<shell::Colour> colour = std::nullopt, const std::string& hover = {});
// A label in the strong (bold) text style.
void strong_label(shell::GuiContext& ctx, const std::string& text, const std::string& hover = {});
// A label in the weak (dimmed) text style.
void weak_label(shell::GuiContext& ctx, const std::string& text);
// A label in the small text style.
void small_label(shell::GuiContext& ctx, const std::string& text);
// The separator between items of a row.
void row_separator();
// A turning arc of the text height (or `size`), asking for the frames that move it.
void spinner(shell::GuiContext& ctx, float size = 0.0F);
// Its width for a size (0: the text height).
float spinner_width(float size = 0.0F);
// The width a label takes when drawn.
float label_width(shell::GuiContext& ctx, const std::string& text);

// A menu's title button: at the top level a button opening its drop-down, inside a menu or popup
// a submenu entry. Draw the contents while it is open.
class MenuButton {
 public:
  MenuButton(shell::GuiContext& ctx, const std::string& title, const std::string& hover = {});
  ~MenuButton();
  MenuButton(const MenuButton&) = delete;
  MenuButton& operator=(const MenuButton&) = delete;
  explicit operator bool() const { return open_; }
  // Drawn as a submenu entry.
  bool submenu() const { return submenu_; }

 private:
  bool open_ = false;
  bool submenu_ = false;
};

// Asks the drop-down being drawn to close after this frame.
void close_menu();

}  // namespace zorvik::gui::widgets
