#include <algorithm>

#include "zorvik/gui/theme.hpp"
#include "zorvik/gui/tweaks_lookup.hpp"

namespace zorvik::gui::theme {

shell::Visuals visuals(bool dark, const Tweaks& doc) {
  shell::Visuals v = dark ? shell::Visuals::dark() : shell::Visuals::light();
  const Palette& p = dark ? doc.dark : doc.light;
  const Colors& c = doc.colors;
  const float outline = doc.buttons.outline_width;
  const float border = doc.cards.border_width;
  v.override_text_color = p.text;
  v.panel_fill = p.bg;
  v.window_fill = p.card;
  v.extreme_bg_color = p.card;
  v.faint_bg_color = p.accent_soft;
  v.selection_bg_fill = c.mint_500;
  v.selection_stroke = {1.0F, Colour{255, 255, 255, 255}};
  v.hyperlink_color = c.mint_600;
  v.window_rounding = doc.cards.window_corner_radius;
  v.window_stroke = {border, p.line};
  v.noninteractive.bg_stroke = {border, p.line};
  v.inactive.bg_fill = v.inactive.weak_bg_fill = p.card;
  v.inactive.bg_stroke = {outline, p.outline};
  v.hovered.bg_fill = v.hovered.weak_bg_fill = p.accent_soft;
  v.hovered.bg_stroke = {outline, c.mint_500};
  v.active.bg_fill = v.active.weak_bg_fill = c.mint_100;
  v.active.bg_stroke = {outline, c.mint_600};
  for (shell::WidgetVisuals* w : {&v.noninteractive, &v.inactive, &v.hovered, &v.active, &v.open})
    w->rounding = doc.buttons.corner_radius;
  return v;
}

shell::Visuals visuals(bool dark) {
  return visuals(dark, *tweaks::current());
}

void apply_text_styles(const Tweaks& doc, shell::Style& style) {
  using shell::FontFamily;
  using shell::TextStyle;
  const FontFamily p = FontFamily::proportional();
  style.text_styles = {
      {TextStyle::Small, {doc.text.small, p}},
      {TextStyle::Body, {doc.text.body, p}},
      {TextStyle::Button, {doc.text.button, p}},
      {TextStyle::Monospace, {doc.text.monospace, FontFamily::monospace()}},
      {TextStyle::Heading, {doc.text.heading, FontFamily::named(kHeadingsFamily)}},
  };
  style.item_spacing = ImVec2(doc.spacing.item[0], doc.spacing.item[1]);
  style.button_padding = ImVec2(doc.buttons.padding[0], doc.buttons.padding[1]);
  style.interact_height = doc.buttons.height;
}

void apply_minimum_text_size(shell::Style& style, const Tweaks& doc) {
  const float minimum = doc.text.main_window_minimum;
  for (auto& [text_style, id] : style.text_styles)
    id.size = std::max(id.size, minimum);
}

void apply_minimum_text_size(shell::Style& style) {
  apply_minimum_text_size(style, *tweaks::current());
}

}  // namespace zorvik::gui::theme
