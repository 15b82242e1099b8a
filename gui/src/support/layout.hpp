// Small layout pieces the support window's screens share: texts in a size and colour, links,
// spacing, and cards drawn behind what they hold.
#pragma once

#include <imgui.h>

#include <string>

#include "zorvik/gui/shell/gui_context.hpp"
#include "zorvik/gui/tweaks.hpp"

namespace zorvik::gui::support::layout {

inline constexpr Colour kWhite{255, 255, 255, 255};

// The sizes of the screens' fixed texts.
inline constexpr float kIdPoints = 30.0F;
inline constexpr float kPasswordPoints = 26.0F;
inline constexpr float kChooseTitlePoints = 24.0F;
inline constexpr float kScreenTitlePoints = 22.0F;
inline constexpr float kBrandPoints = 20.0F;
inline constexpr float kCardTitlePoints = 18.0F;

ImFont* strong_font(shell::GuiContext& ctx, float size);
ImFont* body_font(shell::GuiContext& ctx, float size);
ImFont* mono_font(shell::GuiContext& ctx, float size);

// Asks for every font the screens draw with, at the sizes of the style in effect, to be baked
// before the first frame: a font first asked for by a frame shows only once the whole atlas has
// been baked again, which takes long enough to be seen.
void want_screen_fonts(shell::GuiContext& ctx);

// One text, wrapped at the wrap position in effect; a colour of none keeps the text colour.
void text(ImFont* font, const std::string& text, const Colour* colour = nullptr);
void muted(shell::GuiContext& ctx, const Palette& palette, const std::string& text);
void space(float points);
// A text in the hyperlink colour, underlined while hovered; true when clicked.
bool link(shell::GuiContext& ctx, const std::string& text);
// A normal button of the theme's height.
bool button(shell::GuiContext& ctx, const std::string& label, float width = 0.0F);

// A card: filled, outlined in the palette's line colour with the tweaks' radius and margin, and
// its contents at most `max_width` wide (`width()` gives what they have).
class Card {
 public:
  Card(shell::GuiContext& ctx, const Palette& palette, Colour fill, float max_width);
  ~Card();
  Card(const Card&) = delete;
  Card& operator=(const Card&) = delete;
  float width() const { return width_; }
  // The card's rectangle, known once it ended.
  ImVec2 min() const { return min_; }
  ImVec2 max() const { return max_; }
  void end();

 private:
  ImDrawListSplitter layers_;
  Colour fill_, line_;
  float margin_ = 0.0F, radius_ = 0.0F, border_ = 0.0F, width_ = 0.0F;
  ImVec2 start_, min_, max_;
  bool ended_ = false;
};

}  // namespace zorvik::gui::support::layout
