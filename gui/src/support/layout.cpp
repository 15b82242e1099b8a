#include "layout.hpp"

#include <algorithm>
#include <vector>

#include "zorvik/gui/theme.hpp"
#include "zorvik/gui/tweaks_lookup.hpp"
#include "zorvik/gui/widgets/symbols.hpp"

namespace zorvik::gui::support::layout {

ImFont* strong_font(shell::GuiContext& ctx, float size) {
  return ctx.font(shell::FontId{size, shell::FontFamily::named(theme::kHeadingsFamily)});
}

ImFont* body_font(shell::GuiContext& ctx, float size) {
  return ctx.font(shell::FontId{size, shell::FontFamily::proportional()});
}

ImFont* mono_font(shell::GuiContext& ctx, float size) {
  return ctx.font(shell::FontId{size, shell::FontFamily::monospace()});
}

void want_screen_fonts(shell::GuiContext& ctx) {
  const Tweaks& doc = *tweaks::current();
  const shell::FontFamily headings = shell::FontFamily::named(theme::kHeadingsFamily);
  std::vector<shell::FontId> fonts;
  for (const auto& [style, id] : ctx.style().text_styles)
    fonts.push_back(id);
  // Strong texts: titles, the brand, card titles, the badge, and strong lines at the body size.
  for (float size : {kChooseTitlePoints, kScreenTitlePoints, kBrandPoints, kCardTitlePoints,
                     ctx.style().text_styles[shell::TextStyle::Body].size, doc.text.beta_badge})
    fonts.push_back({size, headings});
  for (float size : {kIdPoints, kPasswordPoints})
    fonts.push_back({size, shell::FontFamily::monospace()});
  ctx.want_fonts(fonts);
}

void text(ImFont* font, const std::string& text, const Colour* colour) {
  ImGui::PushFont(font);
  if (colour) ImGui::PushStyleColor(ImGuiCol_Text, shell::to_imgui_colour(*colour));
  ImGui::TextWrapped("%s", widgets::display_text(text).c_str());
  if (colour) ImGui::PopStyleColor();
  ImGui::PopFont();
}

void muted(shell::GuiContext& ctx, const Palette& palette, const std::string& t) {
  text(ctx.font(shell::TextStyle::Body), t, &palette.muted);
}

void space(float points) {
  ImGui::Dummy(ImVec2(0.0F, std::max(0.0F, points - ImGui::GetStyle().ItemSpacing.y)));
}

bool link(shell::GuiContext& ctx, const std::string& t) {
  const Colour colour = ctx.style().visuals.hyperlink_color;
  ImGui::PushFont(ctx.font(shell::TextStyle::Body));
  ImGui::PushStyleColor(ImGuiCol_Text, shell::to_imgui_colour(colour));
  ImGui::TextUnformatted(t.c_str());
  ImGui::PopStyleColor();
  ImGui::PopFont();
  const bool hovered = ImGui::IsItemHovered();
  if (hovered) {
    const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
    ImGui::GetWindowDrawList()->AddLine(ImVec2(min.x, max.y), max, shell::to_imgui_colour(colour));
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  }
  return hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Left);
}

bool button(shell::GuiContext& ctx, const std::string& label, float width) {
  ImGui::PushFont(ctx.font(shell::TextStyle::Button));
  const float height = std::max(ctx.style().interact_height,
                                ImGui::GetTextLineHeight() + 2.0F * ctx.style().button_padding.y);
  const bool clicked = ImGui::Button(label.c_str(), ImVec2(width, height));
  ImGui::PopFont();
  return clicked;
}

Card::Card(shell::GuiContext& /*ctx*/, const Palette& palette, Colour fill, float max_width)
    : fill_(fill), line_(palette.line) {
  const Cards& cards = tweaks::current()->cards;
  margin_ = cards.margin;
  radius_ = cards.corner_radius;
  border_ = cards.border_width;
  start_ = ImGui::GetCursorScreenPos();
  const float available = ImGui::GetContentRegionAvail().x - 2.0F * margin_;
  width_ = std::max(1.0F, std::min(available, max_width));
  layers_.Split(ImGui::GetWindowDrawList(), 2);
  layers_.SetCurrentChannel(ImGui::GetWindowDrawList(), 1);
  ImGui::SetCursorScreenPos(ImVec2(start_.x + margin_, start_.y + margin_));
  ImGui::BeginGroup();
  ImGui::PushTextWrapPos(start_.x + margin_ + width_);
  ImGui::PushItemWidth(width_);
}

void Card::end() {
  if (ended_) return;
  ended_ = true;
  ImGui::PopItemWidth();
  ImGui::PopTextWrapPos();
  ImGui::EndGroup();
  const ImVec2 content_max = ImGui::GetItemRectMax();
  min_ = start_;
  max_ = ImVec2(start_.x + 2.0F * margin_ + width_, content_max.y + margin_);
  ImDrawList* draw = ImGui::GetWindowDrawList();
  layers_.SetCurrentChannel(draw, 0);
  draw->AddRectFilled(min_, max_, shell::to_imgui_colour(fill_), radius_);
  if (border_ > 0.0F) draw->AddRect(min_, max_, shell::to_imgui_colour(line_), radius_, 0, border_);
  layers_.Merge(draw);
  ImGui::SetCursorScreenPos(start_);
  ImGui::Dummy(ImVec2(max_.x - min_.x, max_.y - min_.y));
}

Card::~Card() {
  end();
}

}  // namespace zorvik::gui::support::layout
