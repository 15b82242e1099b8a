#include "zorvik/gui/shell/gui_context.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "zk/base/log.hpp"
#include "zorvik/gui/shell/toolkit_text.hpp"

namespace zorvik::gui::shell {

namespace {

constexpr std::string_view kTarget = "zk_gui::shell";

// TrueType, OpenType and font collections; anything else would fail the whole atlas.
bool looks_like_font(const std::vector<std::uint8_t>& bytes) {
  if (bytes.size() < 12) return false;
  static constexpr std::uint8_t kTags[][4] = {
      {0x00, 0x01, 0x00, 0x00}, {'t', 'r', 'u', 'e'}, {'O', 'T', 'T', 'O'}, {'t', 't', 'c', 'f'}};
  return std::any_of(std::begin(kTags), std::end(kTags),
                     [&](const auto& tag) { return std::memcmp(bytes.data(), tag, 4) == 0; });
}

std::uint8_t unpremultiply(std::uint8_t c, std::uint8_t a) {
  if (a == 0 || a == 255) return c;
  return static_cast<std::uint8_t>(std::min(255.0F, c * (255.0F / a) + 0.5F));
}

Colour rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return Colour{r, g, b, 255};
}

WidgetVisuals widget(Colour bg, Colour stroke, Colour fg, float stroke_width = 1.0F) {
  return WidgetVisuals{bg, bg, Stroke{stroke_width, stroke}, 2.0F, Stroke{1.0F, fg}};
}

}  // namespace

ImU32 to_imgui_colour(Colour c) {
  return IM_COL32(unpremultiply(c.r, c.a), unpremultiply(c.g, c.a), unpremultiply(c.b, c.a), c.a);
}

ImVec4 to_imgui_vec4(Colour c) {
  return ImGui::ColorConvertU32ToFloat4(to_imgui_colour(c));
}

FontDefinitions FontDefinitions::defaults() {
  FontDefinitions d;
  d.font_data[kToolkitFont] = std::make_shared<const std::vector<std::uint8_t>>();
  d.families[FontFamily::proportional()] = {kToolkitFont};
  d.families[FontFamily::monospace()] = {kToolkitFont};
  return d;
}

Visuals Visuals::dark() {
  Visuals v;
  v.dark_mode = true;
  v.panel_fill = rgb(27, 27, 27);
  v.window_fill = rgb(27, 27, 27);
  v.extreme_bg_color = rgb(10, 10, 10);
  v.faint_bg_color = rgb(32, 32, 32);
  v.selection_bg_fill = rgb(0, 92, 128);
  v.selection_stroke = Stroke{1.0F, rgb(192, 222, 255)};
  v.hyperlink_color = rgb(90, 170, 255);
  v.window_stroke = Stroke{1.0F, rgb(60, 60, 60)};
  v.noninteractive = widget(rgb(27, 27, 27), rgb(60, 60, 60), rgb(140, 140, 140));
  v.inactive = widget(rgb(60, 60, 60), rgb(0, 0, 0), rgb(180, 180, 180), 0.0F);
  v.hovered = widget(rgb(70, 70, 70), rgb(150, 150, 150), rgb(240, 240, 240));
  v.active = widget(rgb(55, 55, 55), rgb(255, 255, 255), rgb(255, 255, 255));
  v.open = widget(rgb(45, 45, 45), rgb(60, 60, 60), rgb(210, 210, 210));
  return v;
}

Visuals Visuals::light() {
  Visuals v;
  v.dark_mode = false;
  v.panel_fill = rgb(248, 248, 248);
  v.window_fill = rgb(248, 248, 248);
  v.extreme_bg_color = rgb(255, 255, 255);
  v.faint_bg_color = rgb(245, 245, 245);
  v.selection_bg_fill = rgb(144, 209, 255);
  v.selection_stroke = Stroke{1.0F, rgb(0, 83, 125)};
  v.hyperlink_color = rgb(0, 155, 255);
  v.window_stroke = Stroke{1.0F, rgb(190, 190, 190)};
  v.noninteractive = widget(rgb(248, 248, 248), rgb(190, 190, 190), rgb(80, 80, 80));
  v.inactive = widget(rgb(230, 230, 230), rgb(0, 0, 0), rgb(60, 60, 60), 0.0F);
  v.hovered = widget(rgb(220, 220, 220), rgb(105, 105, 105), rgb(0, 0, 0));
  v.active = widget(rgb(165, 165, 165), rgb(0, 0, 0), rgb(0, 0, 0));
  v.open = widget(rgb(220, 220, 220), rgb(160, 160, 160), rgb(0, 0, 0));
  return v;
}

Style Style::defaults(bool dark) {
  Style s;
  s.visuals = dark ? Visuals::dark() : Visuals::light();
  const FontFamily p = FontFamily::proportional();
  s.text_styles = {{TextStyle::Small, {9.0F, p}},
                   {TextStyle::Body, {12.5F, p}},
                   {TextStyle::Button, {12.5F, p}},
                   {TextStyle::Monospace, {12.0F, FontFamily::monospace()}},
                   {TextStyle::Heading, {18.0F, p}}};
  return s;
}

SharedFonts::SharedFonts() : atlas(IM_NEW(ImFontAtlas)()), fonts(FontDefinitions::defaults()) {}

SharedFonts::~SharedFonts() {
  IM_DELETE(atlas);
}

GuiContext::GuiContext(Clock clock, std::unique_ptr<TextureBackend> textures,
                       std::shared_ptr<SharedFonts> fonts)
    : clock_(clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); })),
      start_(clock_()),
      textures_(std::move(textures)),
      fonts_(fonts ? std::move(fonts) : std::make_shared<SharedFonts>()) {
  ImGuiContext* previous = ImGui::GetCurrentContext();
  imgui_ = ImGui::CreateContext(fonts_->atlas);
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  // What finds this context from ImGui's current one.
  io.UserData = this;
  // Drawn by nobody, a frame may hold as many vertices as the OpenGL renderer takes (a long chat
  // laid out at once holds more than 16-bit indices reach).
  if (!textures_) io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
  if (previous) ImGui::SetCurrentContext(previous);
  link_->ctx_ = this;
}

GuiContext::~GuiContext() {
  {
    // A request already under way finishes first; none begins after.
    std::lock_guard lock(link_->mutex_);
    link_->ctx_ = nullptr;
  }
  make_current();
  if (textures_) {
    for (const auto& [name, texture] : named_textures_)
      textures_->release(texture.id);
  }
  ImGui::DestroyContext(imgui_);
}

GuiContext* GuiContext::current() {
  if (ImGui::GetCurrentContext() == nullptr) return nullptr;
  return static_cast<GuiContext*>(ImGui::GetIO().UserData);
}

void GuiContext::make_current() const {
  ImGui::SetCurrentContext(imgui_);
}

void GuiContext::set_fonts(FontDefinitions fonts) {
  fonts_->fonts = std::move(fonts);
  fonts_->dirty = true;
}

ImFont* GuiContext::font(const FontId& id) {
  if (auto it = fonts_->baked.find(id); it != fonts_->baked.end()) return it->second;
  if (fonts_->wanted.insert(id).second) request_repaint();
  // Meanwhile the nearest size of the same family, else whatever font there is.
  ImFont* nearest = nullptr;
  float distance = 0.0F;
  for (const auto& [baked_id, f] : fonts_->baked) {
    const float d = std::fabs(baked_id.size - id.size) + (baked_id.family == id.family ? 0 : 1000);
    if (!nearest || d < distance) nearest = f, distance = d;
  }
  return nearest ? nearest : ImGui::GetFont();
}

void GuiContext::want_fonts(std::span<const FontId> ids) {
  fonts_->wanted.insert(ids.begin(), ids.end());
}

ImFont* GuiContext::font(TextStyle text_style) {
  const auto& styles = style().text_styles;
  auto it = styles.find(text_style);
  return font(it != styles.end() ? it->second : FontId{});
}

std::set<FontId> GuiContext::baked_fonts() const {
  std::set<FontId> ids;
  for (const auto& [id, f] : fonts_->baked)
    ids.insert(id);
  return ids;
}

void GuiContext::rebuild_atlas() {
  SharedFonts& shared = *fonts_;
  ImFontAtlas* atlas = shared.atlas;
  atlas->Clear();
  shared.baked.clear();
  shared.extra->take_waiting();
  for (const FontId& id : shared.wanted) {
    auto family = shared.fonts.families.find(id.family);
    if (family == shared.fonts.families.end())
      family = shared.fonts.families.find(FontFamily::proportional());
    static const std::vector<std::string> kToolkitOnly = {kToolkitFont};
    const auto& names = family != shared.fonts.families.end() ? family->second : kToolkitOnly;
    ImFont* first = nullptr;
    std::vector<ExtraGlyphs::SourceFont> sources;
    for (const std::string& name : names) {
      auto data = shared.fonts.font_data.find(name);
      if (data == shared.fonts.font_data.end() || !data->second) continue;
      if (name == kToolkitFont) {
        sources.push_back({name, nullptr});
      } else if (looks_like_font(*data->second)) {
        sources.push_back({name, data->second.get()});
      }
      ImFontConfig config;
      config.MergeMode = first != nullptr;
      config.SizePixels = id.size;
      config.OversampleH = 2;
      config.OversampleV = 1;
      ImFont* added = nullptr;
      if (name == kToolkitFont) {
        added = atlas->AddFontDefault(&config);
      } else if (looks_like_font(*data->second)) {
        config.FontDataOwnedByAtlas = false;
        added = atlas->AddFontFromMemoryTTF(const_cast<std::uint8_t*>(data->second->data()),
                                            static_cast<int>(data->second->size()), id.size,
                                            &config, baked_ranges());
      }
      if (!first) first = added;
    }
    if (!first) {
      ImFontConfig config;
      config.SizePixels = id.size;
      first = atlas->AddFontDefault(&config);
    }
    shared.extra->plan(*atlas, first, id.size, sources);
    shared.baked[id] = first;
  }
  if (atlas->Fonts.empty()) atlas->AddFontDefault();
  if (!atlas->Build()) {
    zk::log::warn(kTarget, "the fonts cannot be prepared; the toolkit's own font is used");
    atlas->Clear();
    shared.baked.clear();
    atlas->AddFontDefault();
    atlas->Build();
  }
  shared.extra->finish(*atlas);
  shared.last_rebuild = std::chrono::steady_clock::now();
  unsigned char* pixels = nullptr;
  int width = 0, height = 0;
  atlas->GetTexDataAsRGBA32(&pixels, &width, &height);
  if (!textures_) atlas->SetTexID(reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(1)));
  ++shared.generation;
  shared.dirty = false;
}

void GuiContext::apply_style_to_imgui() {
  const Style& s = style();
  const Visuals& v = s.visuals;
  ImGuiStyle& out = ImGui::GetStyle();
  if (v.dark_mode) {
    ImGui::StyleColorsDark(&out);
  } else {
    ImGui::StyleColorsLight(&out);
  }
  ImVec4* c = out.Colors;
  c[ImGuiCol_Text] =
      to_imgui_vec4(v.override_text_color.value_or(v.noninteractive.fg_stroke.colour));
  c[ImGuiCol_WindowBg] = to_imgui_vec4(v.window_fill);
  c[ImGuiCol_PopupBg] = to_imgui_vec4(v.window_fill);
  c[ImGuiCol_ChildBg] = ImVec4(0, 0, 0, 0);
  c[ImGuiCol_Border] = to_imgui_vec4(v.window_stroke.colour);
  c[ImGuiCol_FrameBg] = to_imgui_vec4(v.extreme_bg_color);
  c[ImGuiCol_FrameBgHovered] = to_imgui_vec4(v.hovered.weak_bg_fill);
  c[ImGuiCol_FrameBgActive] = to_imgui_vec4(v.active.weak_bg_fill);
  c[ImGuiCol_Button] = to_imgui_vec4(v.inactive.weak_bg_fill);
  c[ImGuiCol_ButtonHovered] = to_imgui_vec4(v.hovered.weak_bg_fill);
  c[ImGuiCol_ButtonActive] = to_imgui_vec4(v.active.weak_bg_fill);
  c[ImGuiCol_Header] = to_imgui_vec4(v.selection_bg_fill);
  c[ImGuiCol_HeaderHovered] = to_imgui_vec4(v.hovered.weak_bg_fill);
  c[ImGuiCol_HeaderActive] = to_imgui_vec4(v.active.weak_bg_fill);
  c[ImGuiCol_TextSelectedBg] = to_imgui_vec4(v.selection_bg_fill);
  c[ImGuiCol_Separator] = to_imgui_vec4(v.noninteractive.bg_stroke.colour);
  c[ImGuiCol_TableRowBgAlt] = to_imgui_vec4(v.faint_bg_color);
  // The mark in the selection colour: the selection stroke is white, like a light frame.
  c[ImGuiCol_CheckMark] = to_imgui_vec4(v.selection_bg_fill);
  out.WindowRounding = v.window_rounding;
  out.PopupRounding = v.window_rounding;
  out.WindowBorderSize = v.window_stroke.width;
  out.FrameRounding = v.inactive.rounding;
  out.GrabRounding = v.inactive.rounding;
  // Frames and buttons carry the inactive outline, so that a light button shows on a light card.
  c[ImGuiCol_Border] = to_imgui_vec4(v.inactive.bg_stroke.colour);
  out.FrameBorderSize = v.inactive.bg_stroke.width;
  out.ItemSpacing = s.item_spacing;
  out.FramePadding = s.button_padding;
}

double GuiContext::input_time() const {
  return std::chrono::duration<double>(clock_() - start_).count();
}

void GuiContext::request_repaint() {
  request_repaint_after(std::chrono::milliseconds(0));
}

void GuiContext::request_repaint_after(std::chrono::milliseconds delay) {
  std::function<void()> wake;
  {
    std::lock_guard lock(repaint_mutex_);
    const auto at = clock_() + delay;
    if (!repaint_at_ || at < *repaint_at_) repaint_at_ = at;
    wake = wake_;
  }
  if (wake) wake();
}

void GuiContext::request_present() {
  {
    std::lock_guard lock(repaint_mutex_);
    present_asked_ = true;
  }
  request_repaint();
}

bool GuiContext::present_asked() const {
  std::lock_guard lock(repaint_mutex_);
  return present_asked_;
}

std::optional<std::chrono::steady_clock::time_point> GuiContext::repaint_deadline() const {
  std::lock_guard lock(repaint_mutex_);
  return repaint_at_;
}

void RepaintLink::request_repaint() {
  std::lock_guard lock(mutex_);
  if (ctx_) ctx_->request_repaint();
}

void RepaintLink::request_present() {
  std::lock_guard lock(mutex_);
  if (ctx_) ctx_->request_present();
}

void GuiContext::set_wake(std::function<void()> wake) {
  std::lock_guard lock(repaint_mutex_);
  wake_ = std::move(wake);
}

void GuiContext::begin_frame(ImVec2 display_size, float delta_seconds) {
  make_current();
  {
    std::lock_guard lock(repaint_mutex_);
    repaint_at_.reset();
    present_asked_ = false;
  }
  opaque_areas_.clear();
  // The text styles' fonts are always wanted.
  SharedFonts& shared = *fonts_;
  for (const auto& [text_style, id] : style().text_styles)
    shared.wanted.insert(id);
  bool missing = false;
  for (const FontId& id : shared.wanted)
    missing = missing || !shared.baked.contains(id);
  // New characters wait a little when the atlas was just made: a flood of them costs a rebuild
  // now and then, never one a frame.
  const auto now = std::chrono::steady_clock::now();
  const bool characters =
      shared.extra->waiting() &&
      (!shared.last_rebuild || now - *shared.last_rebuild >= ExtraGlyphs::kRebuildPause);
  if (shared.dirty || missing || characters || !shared.atlas->IsBuilt()) rebuild_atlas();
  outer_glyphs_ = ExtraGlyphs::current();
  ExtraGlyphs::current() = shared.extra.get();
  if (textures_) textures_->prepare_fonts(*shared.atlas, shared.generation);
  apply_style_to_imgui();
  ImGuiIO& io = ImGui::GetIO();
  io.DisplaySize = display_size;
  io.DeltaTime = delta_seconds > 0.0F ? delta_seconds : 1.0F / 60.0F;
  ImGui::NewFrame();
  ImGui::PushFont(font(TextStyle::Body));
}

ImDrawData* GuiContext::end_frame() {
  make_current();
  ImGui::PopFont();
  ImGui::Render();
  forget_typed(imgui_);
  ExtraGlyphs::current() = outer_glyphs_;
  // Characters this frame met that the atlas lacks: a frame with them follows the next rebuild.
  if (const SharedFonts& shared = *fonts_; shared.extra->waiting()) {
    const auto since = shared.last_rebuild ? std::chrono::steady_clock::now() - *shared.last_rebuild
                                           : std::chrono::steady_clock::duration::max();
    request_repaint_after(since >= ExtraGlyphs::kRebuildPause
                              ? std::chrono::milliseconds(0)
                              : std::chrono::duration_cast<std::chrono::milliseconds>(
                                    ExtraGlyphs::kRebuildPause - since) +
                                    std::chrono::milliseconds(1));
  }
  return ImGui::GetDrawData();
}

Texture GuiContext::load_texture(const std::string& name, const zk::media::RgbaPicture& picture,
                                 bool linear) {
  ++texture_changes_;
  Texture texture{nullptr, picture.width, picture.height};
  if (textures_) {
    texture.id = textures_->upload(picture, linear);
  } else {
    texture.id =
        reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(named_textures_.size() + 2));
  }
  auto [it, inserted] = named_textures_.try_emplace(name, texture);
  if (!inserted) {
    if (textures_) textures_->release(it->second.id);
    it->second = texture;
  }
  // A new texture may have the name of one released before: its pixels all count as changed.
  note_damage({texture.id, texture.width, texture.height, {0, 0, texture.width, texture.height}});
  return texture;
}

Texture GuiContext::update_texture(const std::string& name, std::span<const std::uint8_t> rgba,
                                   std::uint32_t width, std::uint32_t height, bool linear,
                                   std::optional<zk::media::RowSpan> changed_rows,
                                   std::optional<zk::media::RowSpan> changed_columns) {
  auto it = named_textures_.find(name);
  if (it == named_textures_.end() || it->second.width != width || it->second.height != height) {
    zk::media::RgbaPicture picture{{rgba.begin(), rgba.end()}, width, height};
    return load_texture(name, picture, linear);
  }
  TextureBox box{0, 0, width, height};
  if (changed_rows)
    box.y0 = std::min(changed_rows->first, height), box.y1 = std::min(changed_rows->end, height);
  if (changed_columns)
    box.x0 = std::min(changed_columns->first, width),
    box.x1 = std::min(changed_columns->end, width);
  if (box.empty()) return it->second;
  if (textures_) textures_->update(it->second.id, rgba.data(), width, box);
  ++texture_changes_;
  note_damage({it->second.id, width, height, box});
  return it->second;
}

void GuiContext::note_damage(const TextureDamage& damage) {
  // Many changes between two frames (or with no window to draw them) count as one change of
  // everything, which keeps the list short.
  if (texture_damage_.size() >= kDamageKept) {
    texture_damage_.clear();
    unplaced_change_ = true;
  }
  if (!unplaced_change_) texture_damage_.push_back(damage);
}

std::pair<std::vector<TextureDamage>, bool> GuiContext::take_texture_damage() {
  return {std::exchange(texture_damage_, {}), std::exchange(unplaced_change_, false)};
}

void GuiContext::add_opaque_image(ImDrawList& list, ImTextureID texture, ImVec2 min, ImVec2 max) {
  const ImDrawCallback opaque = textures_ ? textures_->opaque_drawing() : nullptr;
  if (opaque) list.AddCallback(opaque, nullptr);
  list.AddImage(texture, min, max);
  if (opaque) list.AddCallback(ImDrawCallback_ResetRenderState, nullptr);
  // Whole pixels inside both the picture and its clip: each has its centre in the picture.
  const ImVec2 clip_min = list.GetClipRectMin(), clip_max = list.GetClipRectMax();
  const ImVec4 covered(
      std::ceil(std::max(min.x, clip_min.x)), std::ceil(std::max(min.y, clip_min.y)),
      std::floor(std::min(max.x, clip_max.x)), std::floor(std::min(max.y, clip_max.y)));
  if (covered.z > covered.x && covered.w > covered.y) opaque_areas_.push_back(covered);
}

std::unique_ptr<RenderTarget> GuiContext::make_render_target(std::uint32_t width,
                                                             std::uint32_t height) {
  if (!textures_ || width == 0 || height == 0) return nullptr;
  return textures_->make_render_target(width, height);
}

std::uint64_t GuiContext::pixels_generation() const {
  return texture_changes_ + (fonts_ ? fonts_->generation << 32 : 0);
}

}  // namespace zorvik::gui::shell
