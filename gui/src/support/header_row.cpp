#include <imgui.h>

#include <string>

#include "layout.hpp"
#include "zk/base/panic.hpp"
#include "zorvik/gui/support/support_app.hpp"
#include "zorvik/gui/theme.hpp"
#include "zorvik/gui/tweaks_lookup.hpp"
#include "zorvik/gui/widgets/symbols.hpp"
#include "zorvik/host/version.hpp"

namespace zorvik::gui::support {

namespace {

constexpr float kLogoPoints = 34.0F;
constexpr Colour kWhite{255, 255, 255, 255};

shell::FontId strong(float size) {
  return {size, shell::FontFamily::named(theme::kHeadingsFamily)};
}

// Text at the cursor, centred on the row that starts at `row_top` and is `row_height` tall.
ImVec2 centred_text(ImFont* font, Colour colour, const std::string& text, float row_top,
                    float row_height) {
  ImGui::PushFont(font);
  const std::string shown = widgets::display_text(text);
  const ImVec2 size = ImGui::CalcTextSize(shown.c_str());
  ImGui::SetCursorScreenPos(
      ImVec2(ImGui::GetCursorScreenPos().x, row_top + (row_height - size.y) * 0.5F));
  ImGui::PushStyleColor(ImGuiCol_Text, shell::to_imgui_colour(colour));
  ImGui::TextUnformatted(shown.c_str());
  ImGui::PopStyleColor();
  ImGui::PopFont();
  return size;
}

}  // namespace

void header_row(shell::GuiContext& ctx, std::optional<shell::Texture>& logo_texture) {
  const Tweaks& doc = *tweaks::current();
  if (!logo_texture) {
    std::vector<std::uint8_t> pixels = theme::logo(64);
    if (pixels.size() != 64U * 64 * 4) zk::panic("the logo is not 64 x 64 RGBA");
    logo_texture = ctx.load_texture("logo", {std::move(pixels), 64, 64}, true);
  }
  const float spacing = ctx.style().item_spacing.x;
  const ImVec2 start = ImGui::GetCursorScreenPos();
  const float top = start.y;
  ImGui::Image(logo_texture->id, ImVec2(kLogoPoints, kLogoPoints));

  ImGui::SetCursorScreenPos(ImVec2(start.x + kLogoPoints + spacing, top));
  const ImVec2 name = centred_text(ctx.font(strong(layout::kBrandPoints)), kWhite, "Zorvik Support",
                                   top, kLogoPoints);

  // The beta badge: a mint frame with the word in white.
  ImFont* badge_font = ctx.font(strong(doc.text.beta_badge));
  ImGui::PushFont(badge_font);
  const ImVec2 word = ImGui::CalcTextSize("BETA");
  ImGui::PopFont();
  const ImVec2 badge_size(word.x + 10.0F, word.y + 2.0F);
  const ImVec2 badge_min(start.x + kLogoPoints + spacing + name.x + spacing,
                         top + (kLogoPoints - badge_size.y) * 0.5F);
  const ImVec2 badge_max(badge_min.x + badge_size.x, badge_min.y + badge_size.y);
  ImGui::GetWindowDrawList()->AddRectFilled(badge_min, badge_max,
                                            shell::to_imgui_colour(doc.colors.mint_500), 4.0F);
  ImGui::SetCursorScreenPos(ImVec2(badge_min.x + 5.0F, badge_min.y + 1.0F));
  ImGui::PushFont(badge_font);
  ImGui::PushStyleColor(ImGuiCol_Text, shell::to_imgui_colour(kWhite));
  ImGui::TextUnformatted("BETA");
  ImGui::PopStyleColor();
  ImGui::PopFont();
  if (ImGui::IsMouseHoveringRect(badge_min, badge_max)) {
    const std::string version = fill_placeholders(tweaks::text("v{}"), kVersion);
    ImGui::SetTooltip("%s", version.c_str());
  }

  // The tagline, right-aligned in the rest of the row.
  const std::string tagline = tweaks::text("No account needed \xC2\xB7 end-to-end encrypted");
  ImFont* small = ctx.font(shell::TextStyle::Small);
  ImGui::PushFont(small);
  const float tagline_width = ImGui::CalcTextSize(tagline.c_str()).x;
  ImGui::PopFont();
  const float right = ImGui::GetWindowPos().x + ImGui::GetWindowSize().x - 20.0F;
  ImGui::SetCursorScreenPos(ImVec2(std::max(badge_max.x + spacing, right - tagline_width), top));
  centred_text(small, doc.colors.mint_100, tagline, top, kLogoPoints);
  ImGui::SetCursorScreenPos(ImVec2(start.x, top + kLogoPoints));
}

}  // namespace zorvik::gui::support
