#include "zorvik/gui/shell/extra_glyphs.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstring>

#include "zk/base/log.hpp"
#include "zorvik/gui/shell/toolkit_text.hpp"
#include "zorvik/host/util/read_file.hpp"

namespace zorvik::gui::shell {

namespace {

constexpr std::string_view kTarget = "zk_gui::shell";

// What the system fonts cover of the scripts people write names and chats in: Latin with its
// extensions and Vietnamese, Greek, Cyrillic, Hebrew, Arabic with its presentation forms; the
// general punctuation, currency signs, arrows, technical symbols (⌨ ⏎ ⏏), check marks and the
// labels' symbols (… — · ⟳ ⬆); and the icon font's private-use glyphs. Everything else comes
// as it is drawn. Only 16-bit characters: ImGui is built with a 16-bit ImWchar. Characters a font
// lacks take no room in the atlas.
constexpr ImWchar kGlyphRanges[] = {
    0x0020, 0x024F,  // Basic Latin, Latin-1, Latin Extended-A and -B
    0x0300, 0x036F,  // combining marks
    0x0370, 0x03FF,  // Greek
    0x0400, 0x052F,  // Cyrillic and its supplement
    0x0590, 0x05FF,  // Hebrew
    0x0600, 0x06FF,  // Arabic
    0x1E00, 0x1EFF,  // Latin Extended Additional (Vietnamese)
    0x2000, 0x206F,  // General Punctuation
    0x20A0, 0x20CF,  // currency signs
    0x2190, 0x21FF,  // arrows
    0x2300, 0x23FF,  // Miscellaneous Technical: ⌨ ⏎ ⏏ ⏵
    0x25A0, 0x25FF,  // geometric shapes: the file window's triangles
    0x2600, 0x26FF,  // miscellaneous symbols, as file names and chat carry them
    0x2700, 0x27BF,  // dingbats: check marks
    0x27F0, 0x27FF,  // Supplemental Arrows-A
    0x2B00, 0x2B2F,  // Miscellaneous Symbols and Arrows
    0xF000, 0xF2E0,  // the icon font
    0xFB50, 0xFDFF,  // Arabic presentation forms A
    0xFE70, 0xFEFF,  // Arabic presentation forms B
    0xFFFD, 0xFFFD,  // the replacement character: what a character no font has draws as
    0,
};

thread_local ExtraGlyphs* t_current = nullptr;

}  // namespace

const ImWchar* baked_ranges() {
  return kGlyphRanges;
}

bool in_baked_ranges(char32_t c) {
  for (const ImWchar* r = kGlyphRanges; r[0] != 0; r += 2)
    if (c >= r[0] && c <= r[1]) return true;
  return false;
}

void note_glyphs(std::string_view text) {
  if (ExtraGlyphs* extra = ExtraGlyphs::current()) extra->note(text);
}

ExtraGlyphs*& ExtraGlyphs::current() {
  return t_current;
}

struct ExtraGlyphs::Library {
  FT_Library ft = nullptr;
  Library() {
    if (FT_Init_FreeType(&ft) != 0) ft = nullptr;
  }
  ~Library() {
    if (ft) FT_Done_FreeType(ft);
  }
};

struct ExtraGlyphs::Bitmap {
  int width = 0, height = 0, left = 0, top = 0;
  float advance = 0;
  std::vector<std::uint8_t> alpha;
};

struct ExtraGlyphs::Face {
  FT_Face face = nullptr;
  // The file's bytes when the face was read from a file; faces of the atlas's fonts use theirs.
  std::vector<std::uint8_t> owned;
  std::map<std::pair<float, char32_t>, Bitmap> bitmaps;
  ~Face() {
    if (face) FT_Done_Face(face);
  }
  bool has(char32_t c) const { return face && FT_Get_Char_Index(face, c) != 0; }
};

ExtraGlyphs::ExtraGlyphs() : library_(std::make_unique<Library>()) {
  // ASCII is always there.
  for (char32_t c = 0; c < 0x80; ++c)
    seen_.set(c);
}

ExtraGlyphs::~ExtraGlyphs() {
  // Faces before the library that made them.
  data_faces_.clear();
  file_faces_.clear();
}

void ExtraGlyphs::note(std::string_view text) {
  while (!text.empty()) {
    if (static_cast<unsigned char>(text[0]) < 0x80) {
      text.remove_prefix(1);
      continue;
    }
    auto [c, length] = next_code_point(text);
    text.remove_prefix(length);
    if (length == 1) continue;
    if (c > 0xFFFF) c = toolkit_char(c);
    if (c > 0xFFFF || seen_.test(c)) continue;
    seen_.set(c);
    waiting_.push_back(c);
  }
}

void ExtraGlyphs::take_waiting() {
  for (const char32_t c : waiting_) {
    if (wanted_.size() >= kMostGlyphs) {
      zk::log::info(kTarget,
                    "the atlas holds {} characters more than its own; U+{:04X} and later "
                    "new ones are not drawn",
                    kMostGlyphs, static_cast<std::uint32_t>(real_char(c)));
      break;
    }
    wanted_.insert(c);
  }
  waiting_.clear();
}

ExtraGlyphs::Face* ExtraGlyphs::face_for_data(const std::vector<std::uint8_t>& bytes) {
  auto& face = data_faces_[bytes.data()];
  if (!face) {
    face = std::make_unique<Face>();
    if (library_->ft && FT_New_Memory_Face(library_->ft, bytes.data(),
                                           static_cast<FT_Long>(bytes.size()), 0, &face->face) != 0)
      face->face = nullptr;
  }
  return face->face ? face.get() : nullptr;
}

ExtraGlyphs::Face* ExtraGlyphs::fallback_face(char32_t c) {
  if (auto it = fallback_for_.find(c); it != fallback_for_.end()) return it->second;
  Face* found = nullptr;
  // A font already taken for another character is asked first: a script's characters mostly
  // come from one font.
  for (auto& [file, face] : file_faces_) {
    if (face->has(c)) {
      found = face.get();
      break;
    }
  }
  if (!found && fallback_ && library_->ft) {
    if (auto file = fallback_(c)) {
      auto& face = file_faces_[*file];
      if (!face) {
        face = std::make_unique<Face>();
        if (auto bytes = util::read_file_bytes(file->path)) {
          face->owned = std::move(*bytes);
          if (FT_New_Memory_Face(library_->ft, face->owned.data(),
                                 static_cast<FT_Long>(face->owned.size()), file->index,
                                 &face->face) != 0)
            face->face = nullptr;
        }
      }
      if (face->has(c)) found = face.get();
    }
  }
  fallback_for_[c] = found;
  return found;
}

const ExtraGlyphs::Bitmap* ExtraGlyphs::bitmap(Face& face, float size, char32_t c) {
  const auto key = std::pair{size, c};
  if (auto it = face.bitmaps.find(key); it != face.bitmaps.end()) return &it->second;
  // The size as the atlas's builder scales: the font's ascender to descender spans `size` pixels.
  FT_Size_RequestRec request{FT_SIZE_REQUEST_TYPE_REAL_DIM, 0, std::lround(size * 64.0F), 0, 0};
  if (FT_Request_Size(face.face, &request) != 0) return nullptr;
  const FT_UInt index = FT_Get_Char_Index(face.face, c);
  if (index == 0 ||
      FT_Load_Glyph(face.face, index, FT_LOAD_RENDER | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0)
    return nullptr;
  const FT_GlyphSlot slot = face.face->glyph;
  if (slot->bitmap.pixel_mode != FT_PIXEL_MODE_GRAY) return nullptr;
  Bitmap b;
  b.width = static_cast<int>(slot->bitmap.width);
  b.height = static_cast<int>(slot->bitmap.rows);
  b.left = slot->bitmap_left;
  b.top = slot->bitmap_top;
  b.advance = static_cast<float>(slot->linearHoriAdvance) / 65536.0F;
  b.alpha.resize(static_cast<std::size_t>(b.width) * b.height);
  for (int y = 0; y < b.height; ++y)
    std::memcpy(b.alpha.data() + static_cast<std::size_t>(y) * b.width,
                slot->bitmap.buffer + static_cast<std::ptrdiff_t>(y) * slot->bitmap.pitch,
                static_cast<std::size_t>(b.width));
  return &face.bitmaps.emplace(key, std::move(b)).first->second;
}

void ExtraGlyphs::plan(ImFontAtlas& atlas, ImFont* font, float size,
                       const std::vector<SourceFont>& family) {
  if (!font || wanted_.empty()) return;
  std::vector<Face*> faces;
  for (const SourceFont& source : family)
    faces.push_back(source.bytes ? face_for_data(*source.bytes) : nullptr);
  for (const char32_t id : wanted_) {
    const char32_t c = real_char(id);
    // What the builder bakes itself: a character of its ranges that a font of the family has
    // (the toolkit's own font has Latin-1).
    const bool baked = id == c && in_baked_ranges(c) &&
                       std::any_of(family.begin(), family.end(), [&](const SourceFont& s) {
                         if (!s.bytes) return c <= 0xFF;
                         Face* f = face_for_data(*s.bytes);
                         return f && f->has(c);
                       });
    if (baked) continue;
    Face* source = nullptr;
    for (Face* f : faces)
      if (f && f->has(c)) {
        source = f;
        break;
      }
    if (!source) source = fallback_face(c);
    if (!source) continue;
    const Bitmap* b = bitmap(*source, size, c);
    if (!b) continue;
    const int rect = atlas.AddCustomRectRegular(std::max(1, b->width), std::max(1, b->height));
    planned_.push_back({font, id, rect, b});
  }
}

void ExtraGlyphs::finish(ImFontAtlas& atlas) {
  std::set<ImFont*> fonts;
  if (atlas.TexPixelsAlpha8 != nullptr) {
    for (const Planned& p : planned_) {
      const ImFontAtlasCustomRect* r = atlas.GetCustomRectByIndex(p.rect);
      if (!r->IsPacked()) continue;
      const Bitmap& b = *p.bitmap;
      for (int y = 0; y < b.height; ++y)
        std::memcpy(
            atlas.TexPixelsAlpha8 + static_cast<std::size_t>(r->Y + y) * atlas.TexWidth + r->X,
            b.alpha.data() + static_cast<std::size_t>(y) * b.width,
            static_cast<std::size_t>(b.width));
      ImVec2 uv0, uv1;
      atlas.CalcCustomRectUV(r, &uv0, &uv1);
      const float x0 = static_cast<float>(b.left);
      const float y0 = std::round(p.font->Ascent) - static_cast<float>(b.top);
      if (b.width == 0 || b.height == 0) uv1 = uv0;
      p.font->AddGlyph(nullptr, static_cast<ImWchar>(p.id), x0, y0,
                       x0 + static_cast<float>(b.width), y0 + static_cast<float>(b.height), uv0.x,
                       uv0.y, uv1.x, uv1.y, b.advance);
      fonts.insert(p.font);
    }
  }
  for (ImFont* font : fonts)
    font->BuildLookupTable();
  planned_.clear();
}

}  // namespace zorvik::gui::shell
