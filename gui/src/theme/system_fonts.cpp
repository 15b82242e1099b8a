// The system's UI fonts as fontconfig names them.
#include <fontconfig/fontconfig.h>

#include <memory>

#include "zorvik/gui/theme.hpp"

namespace zorvik::gui::theme {

namespace {

struct ConfigDeleter {
  void operator()(FcConfig* c) const { FcConfigDestroy(c); }
};
struct PatternDeleter {
  void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
using Pattern = std::unique_ptr<FcPattern, PatternDeleter>;

struct Match {
  std::filesystem::path file;
  int weight = -1;
  int spacing = -1;
  int slant = -1;
};

std::optional<Match> best_match(FcConfig* config, const char* query) {
  Pattern pattern(FcNameParse(reinterpret_cast<const FcChar8*>(query)));
  if (!pattern) return std::nullopt;
  FcConfigSubstitute(config, pattern.get(), FcMatchPattern);
  FcDefaultSubstitute(pattern.get());
  FcResult result = FcResultNoMatch;
  Pattern font(FcFontMatch(config, pattern.get(), &result));
  if (!font || result != FcResultMatch) return std::nullopt;
  FcChar8* file = nullptr;
  if (FcPatternGetString(font.get(), FC_FILE, 0, &file) != FcResultMatch || !file)
    return std::nullopt;
  Match m{reinterpret_cast<const char*>(file)};
  FcPatternGetInteger(font.get(), FC_WEIGHT, 0, &m.weight);
  FcPatternGetInteger(font.get(), FC_SPACING, 0, &m.spacing);
  FcPatternGetInteger(font.get(), FC_SLANT, 0, &m.slant);
  return m;
}

}  // namespace

SystemFontLists fontconfig_font_lists() {
  SystemFontLists lists;
  std::unique_ptr<FcConfig, ConfigDeleter> config(FcInitLoadConfigAndFonts());
  if (!config) return lists;
  if (auto regular = best_match(config.get(), "sans-serif")) lists.regular.push_back(regular->file);
  for (auto [query, weight] : {std::pair{"sans-serif:weight=semibold", FC_WEIGHT_SEMIBOLD},
                               std::pair{"sans-serif:weight=bold", FC_WEIGHT_BOLD}}) {
    auto heading = best_match(config.get(), query);
    if (heading && heading->weight == weight) lists.heading.push_back(heading->file);
  }
  auto mono = best_match(config.get(), "monospace");
  if (mono && mono->spacing == FC_MONO) lists.monospace.push_back(mono->file);
  return lists;
}

std::optional<shell::FontFile> fontconfig_fallback(char32_t c) {
  // Made once: reading the system's font list is slow, and it is only read.
  static const std::unique_ptr<FcConfig, ConfigDeleter> config(FcInitLoadConfigAndFonts());
  if (!config) return std::nullopt;
  Pattern pattern(FcPatternCreate());
  std::unique_ptr<FcCharSet, decltype(&FcCharSetDestroy)> wanted(FcCharSetCreate(),
                                                                 FcCharSetDestroy);
  if (!pattern || !wanted) return std::nullopt;
  FcCharSetAddChar(wanted.get(), static_cast<FcChar32>(c));
  FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
  FcPatternAddCharSet(pattern.get(), FC_CHARSET, wanted.get());
  FcPatternAddBool(pattern.get(), FC_SCALABLE, FcTrue);
  FcConfigSubstitute(config.get(), pattern.get(), FcMatchPattern);
  FcDefaultSubstitute(pattern.get());
  FcResult result = FcResultNoMatch;
  std::unique_ptr<FcFontSet, decltype(&FcFontSetDestroy)> fonts(
      FcFontSort(config.get(), pattern.get(), FcFalse, nullptr, &result), FcFontSetDestroy);
  if (!fonts) return std::nullopt;
  for (int i = 0; i < fonts->nfont; ++i) {
    FcPattern* font = fonts->fonts[i];
    FcCharSet* has = nullptr;
    if (FcPatternGetCharSet(font, FC_CHARSET, 0, &has) != FcResultMatch ||
        !FcCharSetHasChar(has, static_cast<FcChar32>(c)))
      continue;
    // Colour and bitmap fonts cannot be drawn as the atlas's single-colour glyphs.
    FcBool colour = FcFalse, scalable = FcTrue;
    FcPatternGetBool(font, FC_COLOR, 0, &colour);
    FcPatternGetBool(font, FC_SCALABLE, 0, &scalable);
    if (colour || !scalable) continue;
    FcChar8* file = nullptr;
    if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch || !file) continue;
    int index = 0;
    FcPatternGetInteger(font, FC_INDEX, 0, &index);
    return shell::FontFile{reinterpret_cast<const char*>(file), index};
  }
  return std::nullopt;
}

ItalicFontLists fontconfig_italic_lists() {
  ItalicFontLists lists;
  std::unique_ptr<FcConfig, ConfigDeleter> config(FcInitLoadConfigAndFonts());
  if (config) {
    auto slanted = [&](const char* query, std::vector<std::filesystem::path>& into) {
      auto found = best_match(config.get(), query);
      if (found && found->slant != FC_SLANT_ROMAN) into.push_back(found->file);
    };
    slanted("sans-serif:slant=italic", lists.italic);
    slanted("sans-serif:weight=bold:slant=italic", lists.bold_italic);
  }
  const std::filesystem::path dejavu = "/usr/share/fonts/truetype/dejavu";
  lists.italic.push_back(dejavu / "DejaVuSans-Oblique.ttf");
  lists.bold_italic.push_back(dejavu / "DejaVuSans-BoldOblique.ttf");
  return lists;
}

}  // namespace zorvik::gui::theme
