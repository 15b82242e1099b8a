// One native window's GUI state over Dear ImGui: its font definitions and the fonts baked from
// them, a dark and a light style with their visuals and text styles, the input clock, repaint
// requests and textures. The themed widgets and the window shell both work through it.
#pragma once

#include <array>
#include <chrono>
#include <compare>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <imgui.h>

#include "zk/base/colour_text.hpp"
#include "zk/media/captured_frame.hpp"
#include "zk/media/h264_common.hpp"
#include "zorvik/gui/shell/extra_glyphs.hpp"

namespace zorvik::gui::shell {

using Colour = zk::base::Colour;

class WindowFrame;

struct FontFamily {
  enum class Kind : std::uint8_t { proportional, monospace, named };
  Kind kind = Kind::proportional;
  std::string name;

  static FontFamily proportional() { return {Kind::proportional, {}}; }
  static FontFamily monospace() { return {Kind::monospace, {}}; }
  static FontFamily named(std::string name) { return {Kind::named, std::move(name)}; }
  auto operator<=>(const FontFamily&) const = default;
};

// The toolkit's own font, named like any font in the families.
inline constexpr const char* kToolkitFont = "toolkit";

// Font files by name and, per family, the names tried in order for each character.
struct FontDefinitions {
  std::map<std::string, std::shared_ptr<const std::vector<std::uint8_t>>> font_data;
  std::map<FontFamily, std::vector<std::string>> families;

  // The toolkit's font alone, in both standard families.
  static FontDefinitions defaults();
};

struct FontId {
  float size = 16.0F;
  FontFamily family;
  auto operator<=>(const FontId&) const = default;
};

enum class TextStyle : std::uint8_t { Small, Body, Button, Monospace, Heading };

struct Stroke {
  float width = 0.0F;
  Colour colour{0, 0, 0, 0};
  friend bool operator==(const Stroke&, const Stroke&) = default;
};

// One state of the widgets' look.
struct WidgetVisuals {
  Colour bg_fill;
  Colour weak_bg_fill;
  Stroke bg_stroke;
  float rounding = 2.0F;
  Stroke fg_stroke;
  friend bool operator==(const WidgetVisuals&, const WidgetVisuals&) = default;
};

// Colours are premultiplied, as the UI tweaks hold them.
struct Visuals {
  bool dark_mode = true;
  std::optional<Colour> override_text_color;
  Colour panel_fill;
  Colour window_fill;
  Colour extreme_bg_color;
  Colour faint_bg_color;
  Colour selection_bg_fill;
  Stroke selection_stroke;
  Colour hyperlink_color;
  float window_rounding = 6.0F;
  Stroke window_stroke;
  WidgetVisuals noninteractive, inactive, hovered, active, open;
  friend bool operator==(const Visuals&, const Visuals&) = default;

  // The toolkit's own looks.
  static Visuals dark();
  static Visuals light();
};

struct Style {
  Visuals visuals = Visuals::dark();
  std::map<TextStyle, FontId> text_styles;
  ImVec2 item_spacing{8.0F, 3.0F};
  ImVec2 button_padding{4.0F, 1.0F};
  // The least height of interactive widgets.
  float interact_height = 18.0F;

  // The toolkit's defaults for a dark or light look.
  static Style defaults(bool dark);
};

// Straight (not premultiplied) alpha, as ImGui's vertices take it.
ImU32 to_imgui_colour(Colour premultiplied);
ImVec4 to_imgui_vec4(Colour premultiplied);

// A texture that draw lists are painted into, keeping what was painted until it is cleared:
// for pictures painted once and shown many times. It holds premultiplied colours, as a draw
// list's straight colours blended over transparency give.
class RenderTarget {
 public:
  virtual ~RenderTarget() = default;
  // In pixels.
  virtual std::array<std::uint32_t, 2> size() const = 0;
  // Transparent again. False when the texture cannot be painted into.
  virtual bool clear() = 0;
  // Paints `list` over what the texture holds. The list's coordinates are points, `origin` lands
  // on the texture's top-left corner and a point is `scale` pixels. False as for `clear`.
  virtual bool paint(ImDrawList& list, ImVec2 origin, float scale) = 0;
  // Adds the texture to `list` from `min` to `max` (points), blended as premultiplied.
  virtual void draw(ImDrawList& list, ImVec2 min, ImVec2 max) const = 0;
};

// A part of a texture, in texels: columns [x0, x1) of rows [y0, y1).
struct TextureBox {
  std::uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;

  bool empty() const { return x1 <= x0 || y1 <= y0; }
  friend bool operator==(const TextureBox&, const TextureBox&) = default;
};

// What of a texture's pixels changed since the last frame was drawn.
struct TextureDamage {
  ImTextureID id = nullptr;
  std::uint32_t width = 0, height = 0;  // the texture's size
  TextureBox box;
};

// Where textures live: the GPU in a window, nothing in a headless context.
class TextureBackend {
 public:
  virtual ~TextureBackend() = default;
  // A render target of `width` x `height` pixels; none when the backend has none or the size
  // is beyond what it holds.
  virtual std::unique_ptr<RenderTarget> make_render_target(std::uint32_t /*width*/,
                                                           std::uint32_t /*height*/) {
    return nullptr;
  }
  virtual ImTextureID upload(const zk::media::RgbaPicture& picture, bool linear) = 0;
  virtual void release(ImTextureID id) = 0;
  // New pixels for the part `box` of an uploaded texture `width` pixels wide, taken from the
  // whole picture `rgba`: straight RGBA, rows without gaps.
  virtual void update(ImTextureID id, const std::uint8_t* rgba, std::uint32_t width,
                      const TextureBox& box) = 0;
  // Before each frame: the atlas's texture for the fonts as baked now (`generation` counts the
  // bakes), made again when the fonts were baked anew.
  virtual void prepare_fonts(ImFontAtlas& /*atlas*/, std::uint64_t /*generation*/) {}
  // A draw-list callback after which what is drawn covers what lies below without blending;
  // none when the backend has none.
  virtual ImDrawCallback opaque_drawing() const { return nullptr; }
};

// The fonts of every context of the process: one atlas, baked once for all windows.
struct SharedFonts {
  SharedFonts();
  ~SharedFonts();
  SharedFonts(const SharedFonts&) = delete;
  SharedFonts& operator=(const SharedFonts&) = delete;

  ImFontAtlas* atlas = nullptr;
  FontDefinitions fonts;
  bool dirty = true;
  std::set<FontId> wanted;
  std::map<FontId, ImFont*> baked;
  std::uint64_t generation = 0;
  // Characters beyond the baked ranges, added as they are drawn.
  std::unique_ptr<ExtraGlyphs> extra = std::make_unique<ExtraGlyphs>();
  std::optional<std::chrono::steady_clock::time_point> last_rebuild;
};

struct Texture {
  ImTextureID id = nullptr;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

class GuiContext;

// What another thread keeps to ask a context for frames: it reaches the context while that lives
// and does nothing once it is gone, so a session outliving its window cannot touch a freed one.
class RepaintLink {
 public:
  void request_repaint();
  void request_present();

 private:
  friend class GuiContext;
  std::mutex mutex_;
  GuiContext* ctx_ = nullptr;
};

class GuiContext {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  // A headless context unless a backend is given; `clock` drives the input time and repaints.
  // Contexts given the same fonts share one atlas.
  explicit GuiContext(Clock clock = {}, std::unique_ptr<TextureBackend> textures = {},
                      std::shared_ptr<SharedFonts> fonts = {});
  ~GuiContext();
  GuiContext(const GuiContext&) = delete;
  GuiContext& operator=(const GuiContext&) = delete;

  ImGuiContext* imgui() const { return imgui_; }
  // Makes this context ImGui's current one.
  void make_current() const;

  // The style of the theme in effect, and both.
  Style& style() { return dark_ ? dark_style_ : light_style_; }
  Style& dark_style() { return dark_style_; }
  Style& light_style() { return light_style_; }
  bool dark_theme() const { return dark_; }
  void set_dark_theme(bool dark) { dark_ = dark; }

  // New definitions take effect from the next frame, in every context sharing the fonts.
  void set_fonts(FontDefinitions fonts);
  const FontDefinitions& fonts() const { return fonts_->fonts; }
  const std::shared_ptr<SharedFonts>& shared_fonts() const { return fonts_; }
  // The baked font; one not baked yet is baked before the next frame (which is asked for) and
  // the nearest baked one serves meanwhile.
  ImFont* font(const FontId& id);
  ImFont* font(TextStyle style);
  // Fonts a window will draw with, baked with the next frame's atlas and not later: each font
  // asked for once drawing has begun costs the whole atlas another bake, and until that is done
  // its text shows in the nearest size there is.
  void want_fonts(std::span<const FontId> ids);
  // The sizes and families baked into the atlas now.
  std::set<FontId> baked_fonts() const;

  // Seconds since the context was made, by its clock.
  double input_time() const;
  std::chrono::steady_clock::time_point now() const { return clock_(); }
  // Repaints: at once, or within `delay`; the earliest request wins. Safe from any thread.
  void request_repaint();
  void request_repaint_after(std::chrono::milliseconds delay);
  // A repaint at once for something new to show (a picture from the remote computer): the window
  // loop lets it come sooner after the last frame than its usual pace.
  void request_present();
  std::optional<std::chrono::steady_clock::time_point> repaint_deadline() const;
  // Whether the repaint waiting is one to show something new.
  bool present_asked() const;
  // Sets the hook that wakes the window's event loop when a repaint is asked from elsewhere.
  void set_wake(std::function<void()> wake);
  // The link to this context for threads that may outlive it.
  const std::shared_ptr<RepaintLink>& repaint_link() const { return link_; }

  // A frame: fonts rebuilt when needed, the style put into ImGui, then ImGui's frame.
  void begin_frame(ImVec2 display_size, float delta_seconds);
  ImDrawData* end_frame();

  // A texture by name; a second load under the same name replaces the first.
  Texture load_texture(const std::string& name, const zk::media::RgbaPicture& picture, bool linear);
  // New pixels for a named texture: in place at the same size, else loaded anew. At the same
  // size only `changed_columns` of `changed_rows` of the picture are uploaded, each when known
  // (all of them when not); an empty span uploads nothing.
  Texture update_texture(const std::string& name, std::span<const std::uint8_t> rgba,
                         std::uint32_t width, std::uint32_t height, bool linear,
                         std::optional<zk::media::RowSpan> changed_rows = std::nullopt,
                         std::optional<zk::media::RowSpan> changed_columns = std::nullopt);

  // Adds a texture of opaque pixels to `list` from `min` to `max`: drawn over what lies below
  // without blending, which costs a software renderer a good part of a full-window picture.
  void add_opaque_image(ImDrawList& list, ImTextureID texture, ImVec2 min, ImVec2 max);
  // Where this frame's opaque images cover every pixel (display coordinates, within their clip):
  // the window need not be cleared there first.
  const std::vector<ImVec4>& opaque_areas() const { return opaque_areas_; }

  // A render target; none when headless or too large (see TextureBackend).
  std::unique_ptr<RenderTarget> make_render_target(std::uint32_t width, std::uint32_t height);
  // Counts changes to what textures hold (loads, updates, the font atlas, render targets painted
  // into, which tell of it here), so a frame with the same draw commands can still be told apart
  // when the pixels behind them changed.
  std::uint64_t pixels_generation() const;
  void note_pixels_changed() {
    ++texture_changes_;
    unplaced_change_ = true;
  }
  // What textures loaded and updated since the last call changed, for a window that draws only
  // what changed; true in the second when something changed that cannot be placed (a render
  // target painted into), so that the whole window is drawn again.
  std::pair<std::vector<TextureDamage>, bool> take_texture_damage();

  // The native window this context draws in, while it draws; none when headless.
  WindowFrame* window() const { return window_; }
  void set_window(WindowFrame* window) { window_ = window; }

  // Whether the widgets open their hover texts as pop-ups in this context's window (on by
  // default; the session bar's windows have them off).
  bool hover_popups() const { return hover_popups_; }
  void set_hover_popups(bool shown) { hover_popups_ = shown; }
  // The context whose ImGui context is ImGui's current one; none for an ImGui context of no
  // GuiContext.
  static GuiContext* current();

 private:
  void rebuild_atlas();
  void apply_style_to_imgui();
  void note_damage(const TextureDamage& damage);
  static constexpr std::size_t kDamageKept = 32;

  Clock clock_;
  std::chrono::steady_clock::time_point start_;
  // Where the frame before this one's noted its characters, while this one draws.
  ExtraGlyphs* outer_glyphs_ = nullptr;
  std::unique_ptr<TextureBackend> textures_;
  std::map<std::string, Texture> named_textures_;
  std::uint64_t texture_changes_ = 0;
  std::vector<TextureDamage> texture_damage_;
  std::vector<ImVec4> opaque_areas_;
  bool unplaced_change_ = false;
  ImGuiContext* imgui_ = nullptr;
  std::shared_ptr<SharedFonts> fonts_;
  WindowFrame* window_ = nullptr;
  Style dark_style_ = Style::defaults(true);
  Style light_style_ = Style::defaults(false);
  bool dark_ = true;
  bool hover_popups_ = true;

  mutable std::mutex repaint_mutex_;
  std::optional<std::chrono::steady_clock::time_point> repaint_at_;
  bool present_asked_ = false;
  std::function<void()> wake_;
  std::shared_ptr<RepaintLink> link_ = std::make_shared<RepaintLink>();
};

}  // namespace zorvik::gui::shell
