// Glyphs beyond what the atlas bakes from its fixed ranges: characters seen in drawn text (names,
// chat lines, file names, typed text in any script) are added to the atlas when they first
// appear, from the first font of the family that has them, else from a font the system offers
// for them. They are taken in at the next rebuild of the atlas, between frames and never more
// than once in a while; at most kMostGlyphs of them for the life of the process, so that a flood
// of new characters cannot grow the atlas without end.
#pragma once

#include <imgui.h>

#include <bitset>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik::gui::shell {

// A font file and the face in it (font collections hold several).
struct FontFile {
  std::filesystem::path path;
  int index = 0;
  auto operator<=>(const FontFile&) const = default;
};
// The system's font for a character the program's fonts lack; none when it has none.
using FallbackFonts = std::function<std::optional<FontFile>(char32_t)>;

// The ranges baked into every font of the atlas, 16-bit, ended by 0.
const ImWchar* baked_ranges();
bool in_baked_ranges(char32_t c);

// Characters of drawn text that the atlas may lack: the next frame's atlas takes them. For the
// window drawing now on this thread; nothing outside a frame. Text in the toolkit's form.
void note_glyphs(std::string_view text);

class ExtraGlyphs {
 public:
  static constexpr std::size_t kMostGlyphs = 1024;
  // The least time between two rebuilds for new characters.
  static constexpr std::chrono::milliseconds kRebuildPause{200};

  ExtraGlyphs();
  ~ExtraGlyphs();
  ExtraGlyphs(const ExtraGlyphs&) = delete;
  ExtraGlyphs& operator=(const ExtraGlyphs&) = delete;

  void set_fallback(FallbackFonts fallback) { fallback_ = std::move(fallback); }
  void note(std::string_view text);
  // Characters noted since the last rebuild.
  bool waiting() const { return !waiting_.empty(); }
  // The characters added so far (toolkit form), for tests.
  const std::set<char32_t>& wanted() const { return wanted_; }

  // One rebuild: `take_waiting` first; then, per font before the atlas is built, `plan` with the
  // font's size and its family's fonts in order (name, bytes); after the build, `finish`.
  void take_waiting();
  struct SourceFont {
    std::string name;
    const std::vector<std::uint8_t>* bytes = nullptr;  // none for the toolkit's own font
  };
  void plan(ImFontAtlas& atlas, ImFont* font, float size, const std::vector<SourceFont>& family);
  void finish(ImFontAtlas& atlas);

  // Where this thread's frame notes characters; set by the context while it draws.
  static ExtraGlyphs*& current();

 private:
  struct Face;
  struct Bitmap;
  Face* face_for_data(const std::vector<std::uint8_t>& bytes);
  Face* fallback_face(char32_t c);
  const Bitmap* bitmap(Face& face, float size, char32_t c);

  FallbackFonts fallback_;
  std::bitset<0x10000> seen_;
  std::vector<char32_t> waiting_;
  std::set<char32_t> wanted_;
  struct Library;
  std::unique_ptr<Library> library_;
  std::map<const std::uint8_t*, std::unique_ptr<Face>> data_faces_;
  std::map<FontFile, std::unique_ptr<Face>> file_faces_;
  std::map<char32_t, Face*> fallback_for_;
  struct Planned {
    ImFont* font;
    char32_t id;
    int rect;
    const Bitmap* bitmap;
  };
  std::vector<Planned> planned_;
};

}  // namespace zorvik::gui::shell
