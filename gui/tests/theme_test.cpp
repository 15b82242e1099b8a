// The theme on a headless ImGui context: fonts from a fake list of system fonts, families,
// visuals, text styles and the themed pieces.
#include <gtest/gtest.h>

#include <imgui.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>

#include "zk/testsupport/log_capture.hpp"
#include "zorvik/gui/theme.hpp"
#include "zorvik/gui/tweaks_lookup.hpp"
#include "zorvik/host/util/read_file.hpp"

namespace zorvik::gui::theme {
namespace {

namespace fs = std::filesystem;
using shell::FontFamily;
using shell::GuiContext;
using shell::TextStyle;
using zk::testsupport::LogCapture;
using Names = std::vector<std::string>;

const fs::path kDejaVu = "/usr/share/fonts/truetype/dejavu";
const fs::path kRegular = kDejaVu / "DejaVuSans.ttf";
const fs::path kBold = kDejaVu / "DejaVuSans-Bold.ttf";
const fs::path kMono = kDejaVu / "DejaVuSansMono.ttf";
const fs::path kIcons = "/usr/share/fonts/truetype/font-awesome/fontawesome-webfont.ttf";

class ThemeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const auto& f : {kRegular, kBold, kMono, kIcons}) {
      if (!fs::exists(f)) GTEST_SKIP() << f << " is not installed";
    }
  }
  Names family(GuiContext& ctx, const FontFamily& f) { return ctx.fonts().families.at(f); }
};

TEST_F(ThemeTest, FirstReadableCandidateWins) {
  GuiContext ctx;
  const SystemFontLists lists{{"/nonexistent/a.ttf", kDejaVu, kRegular, kBold},
                              {"/nonexistent/b.ttf", kBold},
                              {kDejaVu, kMono}};
  install_fonts(ctx, false, Tweaks{}, lists);
  const auto& data = ctx.fonts().font_data;
  EXPECT_EQ(*data.at(kSystemFont), *util::read_file_bytes(kRegular));
  EXPECT_EQ(*data.at(kSystemHeadingsFont), *util::read_file_bytes(kBold));
  EXPECT_EQ(*data.at(kSystemMonospaceFont), *util::read_file_bytes(kMono));
  EXPECT_FALSE(ctx.dark_theme());
}

TEST_F(ThemeTest, FamiliesByFaceWithAndWithoutIcons) {
  const SystemFontLists all{{kRegular}, {kBold}, {kMono}};
  const SystemFontLists regular_only{{kRegular}, {"/nonexistent"}, {}};
  const SystemFontLists no_regular{{"/nonexistent"}, {kBold}, {kMono}};
  Tweaks toolkit;
  toolkit.font.face = font_face::Toolkit{};
  Tweaks file;
  file.font.face = font_face::File{kBold.string()};
  const std::string t = shell::kToolkitFont;
  struct Row {
    const char* name;
    const Tweaks& doc;
    const SystemFontLists& lists;
    Names proportional, monospace, headings;  // "I" marks where "Icons" goes
  };
  const Row rows[] = {
      {"system, all found",
       Tweaks{},
       all,
       {"System", "I", t},
       {"System monospace", t, "I"},
       {"System headings", "I", t}},
      {"system, regular only",
       Tweaks{},
       regular_only,
       {"System", "I", t},
       {t, "I"},
       {"System", "I", t}},
      {"system, no regular", Tweaks{}, no_regular, {"I", t}, {t, "I"}, {"I", t}},
      {"toolkit", toolkit, all, {"I", t}, {t, "I"}, {"I", t}},
      {"file", file, all, {"Custom", "I", t}, {t, "I"}, {"Custom", "I", t}},
  };
  for (bool icons : {false, true}) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(row.name) + (icons ? ", icons" : ""));
      Tweaks doc = row.doc;
      if (icons) doc.icon_font = kIcons.string();
      auto place = [&](Names names) {
        Names out;
        for (auto& n : names) {
          if (n != "I")
            out.push_back(n);
          else if (icons)
            out.push_back(kIconsFont);
        }
        return out;
      };
      GuiContext ctx;
      LogCapture log;
      install_fonts(ctx, true, doc, row.lists);
      EXPECT_EQ(family(ctx, FontFamily::proportional()), place(row.proportional));
      EXPECT_EQ(family(ctx, FontFamily::monospace()), place(row.monospace));
      EXPECT_EQ(family(ctx, FontFamily::named(kHeadingsFamily)), place(row.headings));
      EXPECT_EQ(ctx.fonts().font_data.contains(kIconsFont), icons);
      const auto info = log.matching("INFO zorvik::gui::theme: no system UI font was found");
      EXPECT_EQ(info.size(), &row.lists == &no_regular && !doc.font.face.index() ? 1U : 0U);
      if (&row.lists == &no_regular) {
        EXPECT_FALSE(ctx.fonts().font_data.contains(kSystemHeadingsFont));
        EXPECT_FALSE(ctx.fonts().font_data.contains(kSystemMonospaceFont));
      }
      EXPECT_EQ(log.lines().size(), info.size());
    }
  }
}

TEST_F(ThemeTest, ItalicFamiliesTakeTheSlantedCutFirstAndStayUprightWithoutOne) {
  const fs::path oblique = kDejaVu / "DejaVuSans-Oblique.ttf";
  const fs::path bold_oblique = kDejaVu / "DejaVuSans-BoldOblique.ttf";
  if (!fs::exists(oblique) || !fs::exists(bold_oblique)) GTEST_SKIP() << "no DejaVu oblique cuts";
  const SystemFontLists system{{kRegular}, {kBold}, {kMono}};
  GuiContext ctx;
  install_fonts(ctx, true, Tweaks{}, system);
  install_italic_fonts(ctx, ItalicFontLists{{"/nonexistent", oblique}, {bold_oblique}});
  EXPECT_EQ(family(ctx, FontFamily::named(kItalicFamily)),
            (Names{kSystemItalicFont, "System", shell::kToolkitFont}));
  EXPECT_EQ(family(ctx, FontFamily::named(kBoldItalicFamily)),
            (Names{kSystemBoldItalicFont, "System headings", shell::kToolkitFont}));
  EXPECT_EQ(*ctx.fonts().font_data.at(kSystemItalicFont), *util::read_file_bytes(oblique));

  GuiContext upright;
  install_fonts(upright, true, Tweaks{}, system);
  install_italic_fonts(upright, ItalicFontLists{{"/nonexistent"}, {}});
  EXPECT_EQ(family(upright, FontFamily::named(kItalicFamily)),
            family(upright, FontFamily::proportional()));
  EXPECT_EQ(family(upright, FontFamily::named(kBoldItalicFamily)),
            family(upright, FontFamily::named(kHeadingsFamily)));
}

TEST_F(ThemeTest, UnreadableCustomFontWarnsAndUsesTheToolkitFonts) {
  Tweaks doc;
  doc.font.face = font_face::File{"/nonexistent/custom.ttf"};
  GuiContext ctx;
  LogCapture log;
  install_fonts(ctx, false, doc, SystemFontLists{{kRegular}, {}, {}});
  EXPECT_EQ(log.matching("WARN zorvik::gui::theme: cannot read the font /nonexistent/custom.ttf: "
                         "No such file or directory")
                .size(),
            1U);
  EXPECT_EQ(family(ctx, FontFamily::proportional()), Names{shell::kToolkitFont});
}

TEST_F(ThemeTest, IconGlyphsAreBakedOnlyWithTheIconFont) {
  for (bool icons : {false, true}) {
    Tweaks doc;
    if (icons) doc.icon_font = kIcons.string();
    GuiContext ctx;
    install_fonts(ctx, false, doc, SystemFontLists{{kRegular}, {kBold}, {kMono}});
    ctx.begin_frame(ImVec2(400, 300), 1.0F / 60);
    ImFont* body = ctx.font(TextStyle::Body);
    EXPECT_EQ(body->FontSize, doc.text.body);
    EXPECT_NE(body->FindGlyphNoFallback(u'\u00E9'), nullptr);
    EXPECT_NE(body->FindGlyphNoFallback(u'\u2026'), nullptr);
    EXPECT_EQ(body->FindGlyphNoFallback(0xF015) != nullptr, icons);
    EXPECT_EQ(ctx.font(TextStyle::Monospace)->FindGlyphNoFallback(0xF015) != nullptr, icons);
    ctx.end_frame();
  }
}

TEST(Theme, TextStylesAndTheMinimumSize) {
  Tweaks doc;
  doc.text.small = 12.0F;
  doc.text.heading = 22.0F;
  doc.text.main_window_minimum = 18.0F;
  doc.spacing.item = {5.0F, 7.0F};
  shell::Style style;
  apply_text_styles(doc, style);
  ASSERT_EQ(style.text_styles.size(), 5U);
  EXPECT_EQ(style.text_styles.at(TextStyle::Heading),
            (shell::FontId{22.0F, FontFamily::named(kHeadingsFamily)}));
  EXPECT_EQ(style.text_styles.at(TextStyle::Monospace),
            (shell::FontId{15.0F, FontFamily::monospace()}));
  EXPECT_EQ(style.item_spacing.y, 7.0F);
  EXPECT_EQ(style.button_padding.x, 12.0F);
  EXPECT_EQ(style.interact_height, 32.0F);
  apply_minimum_text_size(style, doc);
  EXPECT_EQ(style.text_styles.at(TextStyle::Heading).size, 22.0F);
  EXPECT_EQ(style.text_styles.at(TextStyle::Small).size, 18.0F);
  EXPECT_EQ(style.text_styles.at(TextStyle::Body).size, 18.0F);
}

TEST(Theme, BothPalettesVisuals) {
  const Tweaks doc;
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    const Palette& p = dark ? doc.dark : doc.light;
    const shell::Visuals v = visuals(dark, doc);
    EXPECT_EQ(v.dark_mode, dark);
    EXPECT_EQ(v.override_text_color, p.text);
    EXPECT_EQ(v.panel_fill, p.bg);
    EXPECT_EQ(v.window_fill, p.card);
    EXPECT_EQ(v.extreme_bg_color, p.card);
    EXPECT_EQ(v.faint_bg_color, p.accent_soft);
    EXPECT_EQ(v.selection_bg_fill, doc.colors.mint_500);
    EXPECT_EQ(v.selection_stroke, (shell::Stroke{1.0F, Colour{255, 255, 255, 255}}));
    EXPECT_EQ(v.hyperlink_color, doc.colors.mint_600);
    EXPECT_EQ(v.window_rounding, 10.0F);
    EXPECT_EQ(v.window_stroke, (shell::Stroke{1.0F, p.line}));
    EXPECT_EQ(v.noninteractive.bg_stroke, (shell::Stroke{1.0F, p.line}));
    EXPECT_EQ(v.inactive.bg_fill, p.card);
    EXPECT_EQ(v.inactive.weak_bg_fill, p.card);
    EXPECT_EQ(v.inactive.bg_stroke, (shell::Stroke{1.0F, p.outline}));
    EXPECT_EQ(v.hovered.weak_bg_fill, p.accent_soft);
    EXPECT_EQ(v.hovered.bg_stroke, (shell::Stroke{1.0F, doc.colors.mint_500}));
    EXPECT_EQ(v.active.bg_fill, doc.colors.mint_100);
    EXPECT_EQ(v.active.bg_stroke, (shell::Stroke{1.0F, doc.colors.mint_600}));
    for (const auto* w : {&v.noninteractive, &v.inactive, &v.hovered, &v.active, &v.open})
      EXPECT_EQ(w->rounding, 7.0F);
    // Everything else is the toolkit's.
    const shell::Visuals base = dark ? shell::Visuals::dark() : shell::Visuals::light();
    EXPECT_EQ(v.open.bg_fill, base.open.bg_fill);
    EXPECT_EQ(v.noninteractive.bg_fill, base.noninteractive.bg_fill);
  }
  // Colours reach ImGui with their alpha straightened.
  EXPECT_EQ(shell::to_imgui_colour(Colour{16, 45, 34, 64}), IM_COL32(64, 179, 135, 64));
  EXPECT_EQ(shell::to_imgui_colour(Colour{62, 180, 137, 255}), IM_COL32(62, 180, 137, 255));
}

struct FakeClock {
  std::shared_ptr<std::chrono::steady_clock::time_point> now =
      std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::now());
  GuiContext::Clock clock() const {
    return [now = now] { return *now; };
  }
};

TEST(Theme, PulseColourFollowsTheInputTime) {
  FakeClock clock;
  const auto start = *clock.now;
  const Colour black{0, 0, 0, 255}, white{255, 255, 255, 255};
  struct Case {
    int ms;
    std::uint8_t channel;
  };
  for (const Case c :
       {Case{0, 0}, Case{300, 128}, Case{600, 255}, Case{1200, 0}, Case{1800, 255}}) {
    *clock.now = start;
    GuiContext ctx(clock.clock());
    *clock.now = start + std::chrono::milliseconds(c.ms);
    const Colour got = pulse_color(ctx, black, white);
    EXPECT_EQ(got, (Colour{c.channel, c.channel, c.channel, 255})) << c.ms;
    EXPECT_EQ(ctx.repaint_deadline(), *clock.now + std::chrono::milliseconds(33)) << c.ms;
  }
}

// The vertices of one colour in the window's draw list, as distances from `centre`.
std::vector<float> radii(const ImDrawList& list, ImU32 colour, ImVec2 centre) {
  std::vector<float> out;
  for (const ImDrawVert& v : list.VtxBuffer) {
    if (v.col == colour) out.push_back(std::hypot(v.pos.x - centre.x, v.pos.y - centre.y));
  }
  return out;
}

TEST(Theme, StatusDotDrawLists) {
  const Tweaks& doc = *tweaks::current();
  const ImU32 halo = shell::to_imgui_colour(scaled(doc.colors.mint_500, 0.25F));
  const ImU32 dot = shell::to_imgui_colour(doc.colors.mint_500);
  const ImU32 offline = shell::to_imgui_colour(doc.colors.offline);
  EXPECT_EQ(scaled(doc.colors.mint_500, 0.25F), (Colour{16, 45, 34, 64}));
  for (bool active : {true, false}) {
    GuiContext ctx;
    ctx.make_current();
    ImGui::GetStyle().AntiAliasedFill = false;
    ctx.begin_frame(ImVec2(200, 200), 1.0F / 60);
    ImGui::SetNextWindowPos(ImVec2(10.3F, 20.0F));
    ImGui::SetNextWindowSize(ImVec2(100, 100));
    ImGui::Begin("dots", nullptr, ImGuiWindowFlags_NoDecoration);
    const ImVec2 cell = ImGui::GetCursorScreenPos();
    const ImDrawList& list = *ImGui::GetWindowDrawList();
    const std::size_t before = list.VtxBuffer.size();
    status_dot(ctx, active);
    const ImVec2 after = ImGui::GetCursorScreenPos();
    const ImVec2 centre(std::round(cell.x * 32) / 32 + 5, std::round(cell.y * 32) / 32 + 5);
    auto near = [](const std::vector<float>& r, float want) {
      return !r.empty() &&
             std::all_of(r.begin(), r.end(), [&](float d) { return std::fabs(d - want) < 0.01F; });
    };
    if (active) {
      EXPECT_TRUE(near(radii(list, halo, centre), 6.0F));
      EXPECT_TRUE(near(radii(list, dot, centre), 4.5F));
      EXPECT_TRUE(radii(list, offline, centre).empty());
    } else {
      EXPECT_TRUE(near(radii(list, offline, centre), 4.5F));
      EXPECT_TRUE(radii(list, halo, centre).empty());
      EXPECT_TRUE(radii(list, dot, centre).empty());
    }
    EXPECT_GT(list.VtxBuffer.size(), before);
    // The cell takes 10 points of the layout.
    EXPECT_GE(after.y - cell.y, 10.0F);
    ImGui::End();
    ctx.end_frame();
  }
}

TEST(Theme, ButtonsFillAndOutline) {
  const Tweaks& doc = *tweaks::current();
  GuiContext ctx;
  ctx.set_dark_theme(false);
  ctx.style().visuals = visuals(false, doc);
  apply_text_styles(doc, ctx.style());
  ctx.begin_frame(ImVec2(400, 200), 1.0F / 60);
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImVec2(400, 200));
  ImGui::Begin("buttons");
  const ImDrawList& list = *ImGui::GetWindowDrawList();
  auto has = [&](ImU32 colour) {
    return std::any_of(list.VtxBuffer.begin(), list.VtxBuffer.end(),
                       [&](const ImDrawVert& v) { return v.col == colour; });
  };
  EXPECT_FALSE(primary_button(ctx, "Allow control"));
  EXPECT_GE(ImGui::GetItemRectSize().y, doc.buttons.height);
  EXPECT_TRUE(has(shell::to_imgui_colour(doc.buttons.primary_fill)));
  EXPECT_TRUE(has(shell::to_imgui_colour(doc.buttons.primary_outline)));
  EXPECT_FALSE(danger_button(ctx, "Don't allow"));
  EXPECT_TRUE(has(shell::to_imgui_colour(doc.buttons.danger_fill)));
  EXPECT_TRUE(has(shell::to_imgui_colour(doc.light.outline)));
  ImGui::End();
  ctx.end_frame();
}

}  // namespace
}  // namespace zorvik::gui::theme
