// The program's look, made from the UI tweaks: fonts and their families, visuals, text styles,
// and the small themed pieces several windows draw (buttons, status dot, pulsing colour, logo).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "zk/media/h264_common.hpp"
#include "zorvik/gui/shell/gui_context.hpp"
#include "zorvik/gui/tweaks.hpp"

namespace zorvik::gui::theme {

// Font data names and the family this module registers.
inline constexpr const char* kSystemFont = "System";
inline constexpr const char* kSystemHeadingsFont = "System headings";
inline constexpr const char* kSystemMonospaceFont = "System monospace";
inline constexpr const char* kCustomFont = "Custom";
inline constexpr const char* kIconsFont = "Icons";
inline constexpr const char* kHeadingsFamily = "Headings";
inline constexpr const char* kSystemItalicFont = "System italic";
inline constexpr const char* kSystemBoldItalicFont = "System bold italic";
inline constexpr const char* kItalicFamily = "Italic";
inline constexpr const char* kBoldItalicFamily = "Bold italic";

// Candidate files, each list tried in order until one reads: the regular UI font, its heading
// cut (semi-bold, else bold) and the monospace font.
struct SystemFontLists {
  std::vector<std::filesystem::path> regular;
  std::vector<std::filesystem::path> heading;
  std::vector<std::filesystem::path> monospace;
};

// fontconfig's answers: "sans-serif"; "sans-serif" at semi-bold, then at bold, each kept only
// when a face of that very weight was found; "monospace" when the face found is monospaced.
SystemFontLists fontconfig_font_lists();

// fontconfig's best scalable, single-colour font that has `c`, for the characters the program's
// own fonts lack; none when the system has none.
std::optional<shell::FontFile> fontconfig_fallback(char32_t c);

// The slanted cuts of the UI font for the chat's italic runs, plain and bold, each tried in order.
struct ItalicFontLists {
  std::vector<std::filesystem::path> italic;
  std::vector<std::filesystem::path> bold_italic;
};
// fontconfig's italic or oblique "sans-serif" (plain, then bold), each kept only when the face
// found is slanted, then DejaVu Sans's oblique cuts.
ItalicFontLists fontconfig_italic_lists();

// The families "Italic" and "Bold italic": the slanted cut first, then the upright family's
// fonts for whatever it lacks (upright when no slanted cut reads).
void install_italic_fonts(shell::GuiContext& ctx, const ItalicFontLists& lists);

// The toolkit's dark or light visuals with the document's palette, strokes and radii put in.
shell::Visuals visuals(bool dark, const Tweaks& doc);
shell::Visuals visuals(bool dark);

// Installs the visuals (for the theme `dark` chooses, which becomes the one in effect), the
// fonts and families, and the text styles of both styles.
void install_fonts(shell::GuiContext& ctx, bool dark, const Tweaks& doc,
                   const SystemFontLists& system_fonts);
void install_fonts(shell::GuiContext& ctx, bool dark);

// The five text styles, spacing, button padding and widget height of `doc`.
void apply_text_styles(const Tweaks& doc, shell::Style& style);
// Raises every text style below `text.main_window_minimum`; none is lowered.
void apply_minimum_text_size(shell::Style& style, const Tweaks& doc);
void apply_minimum_text_size(shell::Style& style);

// A 10 x 10 point cell with a dot: lit (mint with a quarter-strength halo) or offline grey.
void status_dot(shell::GuiContext& ctx, bool active);
// Each channel of a colour times `factor`, + 0.5, clamped and truncated.
Colour scaled(Colour colour, float factor);
// A pulse between two colours with a period of 1.2 s by the input time; asks for the next
// frame within 33 ms.
Colour pulse_color(shell::GuiContext& ctx, Colour from, Colour to);

// Buttons in the document's colours; `label` has been through tweaks::text already.
bool primary_button(shell::GuiContext& ctx, std::string_view label);
bool danger_button(shell::GuiContext& ctx, std::string_view label);

// The logo as size x size straight RGBA: the document's `logo` file stretched with Lanczos-3,
// else the built-in drawing. Never fails.
std::vector<std::uint8_t> logo(std::uint32_t size, const Tweaks& doc);
std::vector<std::uint8_t> logo(std::uint32_t size);
std::vector<std::uint8_t> builtin_logo(std::uint32_t size);

// A promotion's picture with its longer side at 640 pixels, or none when the bytes are not a
// picture. It stays straight RGBA: the window's textures take straight alpha.
// Pictures whose header names more than `max_pixels` are not decoded.
std::optional<zk::media::RgbaPicture> load_promo_image(std::span<const std::uint8_t> bytes,
                                                       std::uint64_t max_pixels);
std::optional<zk::media::RgbaPicture> load_promo_image(std::span<const std::uint8_t> bytes);

}  // namespace zorvik::gui::theme
