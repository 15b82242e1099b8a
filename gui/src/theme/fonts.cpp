#include "zk/base/log.hpp"
#include "zorvik/gui/assets.hpp"
#include "zorvik/gui/theme.hpp"
#include "zorvik/gui/tweaks_lookup.hpp"
#include "zorvik/gui/widgets/symbols.hpp"
#include "zorvik/host/util/read_file.hpp"

namespace zorvik::gui::theme {

namespace {

constexpr std::string_view kTarget = "zorvik::gui::theme";

using Bytes = std::shared_ptr<const std::vector<std::uint8_t>>;

// The first candidate that reads whole; any failure moves on to the next one.
Bytes first_readable(const std::vector<std::filesystem::path>& candidates) {
  for (const auto& path : candidates) {
    if (auto bytes = util::read_file_bytes(path))
      return std::make_shared<const std::vector<std::uint8_t>>(std::move(*bytes));
  }
  return nullptr;
}

}  // namespace

void install_fonts(shell::GuiContext& ctx, bool dark, const Tweaks& doc,
                   const SystemFontLists& system_fonts) {
  using shell::FontFamily;
  ctx.set_dark_theme(dark);
  ctx.style().visuals = visuals(dark, doc);

  shell::FontDefinitions fonts = shell::FontDefinitions::defaults();
  const std::vector<std::string> default_proportional = fonts.families[FontFamily::proportional()];
  auto& proportional = fonts.families[FontFamily::proportional()];
  auto& monospace = fonts.families[FontFamily::monospace()];
  std::optional<std::string> primary;
  bool headings_registered = false;

  if (std::holds_alternative<font_face::System>(doc.font.face)) {
    if (Bytes regular = first_readable(system_fonts.regular)) {
      fonts.font_data[kSystemFont] = std::move(regular);
      primary = kSystemFont;
      if (Bytes heading = first_readable(system_fonts.heading)) {
        fonts.font_data[kSystemHeadingsFont] = std::move(heading);
        headings_registered = true;
      }
      if (Bytes mono = first_readable(system_fonts.monospace)) {
        fonts.font_data[kSystemMonospaceFont] = std::move(mono);
        monospace.insert(monospace.begin(), kSystemMonospaceFont);
      }
    } else {
      zk::log::info(kTarget, "no system UI font was found; the toolkit's own fonts are used");
    }
  } else if (const auto* file = std::get_if<font_face::File>(&doc.font.face)) {
    // Read as written: a relative path is relative to the working folder.
    if (auto bytes = util::read_file_bytes(file->file)) {
      fonts.font_data[kCustomFont] =
          std::make_shared<const std::vector<std::uint8_t>>(std::move(*bytes));
      primary = kCustomFont;
    } else {
      zk::log::warn(kTarget, "cannot read the font {}: {}", file->file, bytes.error());
    }
  }
  if (primary) proportional.insert(proportional.begin(), *primary);

  bool icons = false;
  if (auto bytes = read_asset(doc.icon_font, std::nullopt)) {
    fonts.font_data[kIconsFont] =
        std::make_shared<const std::vector<std::uint8_t>>(std::move(*bytes));
    proportional.insert(proportional.begin() + (primary ? 1 : 0), kIconsFont);
    monospace.push_back(kIconsFont);
    icons = true;
  }

  std::vector<std::string> headings;
  if (headings_registered) {
    headings.push_back(kSystemHeadingsFont);
  } else if (primary) {
    headings.push_back(*primary);
  }
  if (icons) headings.push_back(kIconsFont);
  headings.insert(headings.end(), default_proportional.begin(), default_proportional.end());
  fonts.families[FontFamily::named(kHeadingsFamily)] = std::move(headings);

  // The labels' symbols: the text fonts first, then Font Awesome for the glyphs they lack.
  std::vector<std::string> symbols = proportional;
  if (auto bytes = util::read_file_bytes(widgets::kSymbolsFontFile)) {
    fonts.font_data[widgets::kSymbolsFont] =
        std::make_shared<const std::vector<std::uint8_t>>(std::move(*bytes));
    symbols.push_back(widgets::kSymbolsFont);
  } else {
    zk::log::info(kTarget, "the symbols font {} cannot be read: {}", widgets::kSymbolsFontFile,
                  bytes.error());
  }
  fonts.families[FontFamily::named(widgets::kSymbolsFamily)] = std::move(symbols);

  ctx.set_fonts(std::move(fonts));
  apply_text_styles(doc, ctx.dark_style());
  apply_text_styles(doc, ctx.light_style());
}

void install_italic_fonts(shell::GuiContext& ctx, const ItalicFontLists& lists) {
  using shell::FontFamily;
  shell::FontDefinitions fonts = ctx.fonts();
  auto slanted_family = [&](const char* data_name, const std::vector<std::filesystem::path>& files,
                            const std::vector<std::string>& upright) {
    std::vector<std::string> names;
    if (Bytes slanted = first_readable(files)) {
      fonts.font_data[data_name] = std::move(slanted);
      names.push_back(data_name);
    }
    names.insert(names.end(), upright.begin(), upright.end());
    return names;
  };
  const auto upright = fonts.families[FontFamily::proportional()];
  const auto headings = fonts.families[FontFamily::named(kHeadingsFamily)];
  fonts.families[FontFamily::named(kItalicFamily)] =
      slanted_family(kSystemItalicFont, lists.italic, upright);
  fonts.families[FontFamily::named(kBoldItalicFamily)] =
      slanted_family(kSystemBoldItalicFont, lists.bold_italic, headings);
  ctx.set_fonts(std::move(fonts));
}

void install_fonts(shell::GuiContext& ctx, bool dark) {
  ctx.shared_fonts()->extra->set_fallback(fontconfig_fallback);
  install_fonts(ctx, dark, *tweaks::current(), fontconfig_font_lists());
  install_italic_fonts(ctx, fontconfig_italic_lists());
}

}  // namespace zorvik::gui::theme
