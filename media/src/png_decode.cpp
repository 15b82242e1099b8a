#include "zk/media/png_decode.hpp"

#include "zk/media/picture_reduce.hpp"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

namespace zk::media {
namespace {

// libpng's own working memory (chunk buffers, decompression) is capped apart from the pixels.
constexpr png_alloc_size_t kChunkMemoryLimit = 64ull * 1024 * 1024;

// State libpng's callbacks reach through the read and error pointers. Plain data only: libpng
// reports errors by longjmp, which must not skip any destructor.
struct ReadState {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at;
  char message[256];
};

void on_read(png_structp png, png_bytep out, png_size_t length) {
  auto* state = static_cast<ReadState*>(png_get_io_ptr(png));
  if (length > state->size - state->at) png_error(png, "the file ends early");
  std::memcpy(out, state->data + state->at, length);
  state->at += length;
}

void on_error(png_structp png, png_const_charp text) {
  auto* state = static_cast<ReadState*>(png_get_error_ptr(png));
  std::snprintf(state->message, sizeof state->message, "%s", text ? text : "unknown error");
  png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

// What the header says once the output transformations are set.
struct Header {
  png_uint_32 width;
  png_uint_32 height;
  png_size_t row_bytes;
  int colour_type;  // of the transformed rows
  int passes;
};

// The reader and its info, released together.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> bytes)
      : state_{bytes.data(), bytes.size(), 0, {}} {}
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;
  ~Reader() {
    if (png_ != nullptr)
      png_destroy_read_struct(&png_, info_ != nullptr ? &info_ : nullptr, nullptr);
  }

  bool create() {
    png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state_, on_error, on_warning);
    if (png_ != nullptr) info_ = png_create_info_struct(png_);
    if (png_ == nullptr || info_ == nullptr) {
      std::snprintf(state_.message, sizeof state_.message, "cannot create the PNG reader");
      return false;
    }
    return true;
  }

  png_structp png() const { return png_; }
  png_infop info() const { return info_; }
  ReadState& state() { return state_; }
  const char* message() const { return state_.message; }

 private:
  ReadState state_;
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
};

// Reads up to the image data and sets the transformations. Returns false after a libpng error.
// Only C objects live in this frame, so the longjmp back into it is safe.
bool read_header(png_structp png, png_infop info, ReadState* state, png_uint_32 dimension_limit,
                 Header* header) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_read_fn(png, state, on_read);
  png_set_user_limits(png, dimension_limit, dimension_limit);
  png_set_chunk_malloc_max(png, kChunkMemoryLimit);
  png_read_info(png, info);
  png_set_strip_16(png);
  png_set_expand(png);  // palettes, grey below 8 bits and tRNS to full samples with alpha
  const int type = png_get_color_type(png, info);
  if ((type & PNG_COLOR_MASK_ALPHA) == 0 && png_get_valid(png, info, PNG_INFO_tRNS) == 0)
    png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
  header->passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  header->width = png_get_image_width(png, info);
  header->height = png_get_image_height(png, info);
  header->row_bytes = png_get_rowbytes(png, info);
  header->colour_type = png_get_color_type(png, info);
  return true;
}

// Decodes every pass of every row into `pixels`, rows `row_bytes` apart.
bool read_rows(png_structp png, const Header* header, png_bytep pixels) {
  if (setjmp(png_jmpbuf(png))) return false;
  for (int pass = 0; pass < header->passes; ++pass) {
    for (png_uint_32 y = 0; y < header->height; ++y)
      png_read_row(png, pixels + std::size_t{y} * header->row_bytes, nullptr);
  }
  return true;
}

// One row of every pass; false after a libpng error.
bool read_one_row(png_structp png, png_bytep row) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_row(png, row, nullptr);
  return true;
}

// Adds one transformed row (RGBA, or grey and alpha) to the sums of its blocks, `block` pixels
// wide, four sums a block.
void add_row(const std::uint8_t* row, bool grey, std::uint32_t width, std::uint32_t block,
             std::uint64_t* sums) {
  for (std::uint32_t x = 0; x < width; ++x) {
    std::uint64_t* s = sums + std::size_t{x / block} * 4;
    if (grey) {
      const std::uint8_t* p = row + std::size_t{x} * 2;
      s[0] += p[0], s[1] += p[0], s[2] += p[0], s[3] += p[1];
    } else {
      const std::uint8_t* p = row + std::size_t{x} * 4;
      s[0] += p[0], s[1] += p[1], s[2] += p[2], s[3] += p[3];
    }
  }
}

std::uint32_t be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         std::uint32_t{p[3]};
}

// True when the bytes start with a PNG signature and an IHDR naming more than `max_pixels`
// pixels: such a file is refused before libpng sees it.
bool header_names_too_many_pixels(std::span<const std::uint8_t> bytes, std::uint64_t max_pixels) {
  if (bytes.size() < 24 || png_sig_cmp(bytes.data(), 0, 8) != 0) return false;
  if (std::memcmp(bytes.data() + 12, "IHDR", 4) != 0) return false;
  const std::uint64_t pixels = std::uint64_t{be32(bytes.data() + 16)} * be32(bytes.data() + 20);
  return pixels > max_pixels;
}

Error too_large() {
  return Error::from_text("the picture is too large");
}

std::string_view colour_type_name(int type) {
  switch (type) {
    case PNG_COLOR_TYPE_GRAY:
      return "Grayscale";
    case PNG_COLOR_TYPE_RGB:
      return "Rgb";
    case PNG_COLOR_TYPE_PALETTE:
      return "Indexed";
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      return "GrayscaleAlpha";
    case PNG_COLOR_TYPE_RGB_ALPHA:
      return "Rgba";
    default:
      return "unknown";
  }
}

// Grey and alpha pairs at the front of `pixels` spread to RGBA over the whole buffer, from the
// back so that no pair is overwritten before it is read.
void spread_grey_alpha(std::vector<std::uint8_t>& pixels, std::size_t count) {
  for (std::size_t i = count; i-- > 0;) {
    const std::uint8_t grey = pixels[2 * i];
    const std::uint8_t alpha = pixels[2 * i + 1];
    pixels[4 * i] = grey;
    pixels[4 * i + 1] = grey;
    pixels[4 * i + 2] = grey;
    pixels[4 * i + 3] = alpha;
  }
}

}  // namespace

zk::Result<RgbaPicture> decode_png(std::span<const std::uint8_t> bytes, std::uint64_t max_pixels) {
  if (header_names_too_many_pixels(bytes, max_pixels)) return fail(too_large());

  Reader reader(bytes);
  const auto limit = static_cast<png_uint_32>(std::min<std::uint64_t>(max_pixels, PNG_UINT_31_MAX));
  Header header{};
  if (!reader.create() || !read_header(reader.png(), reader.info(), &reader.state(),
                                       std::max<png_uint_32>(limit, 1), &header)) {
    return fail(Error::from_component(PngReadError{reader.message()}).context("not a PNG picture"));
  }
  const std::uint64_t pixel_count = std::uint64_t{header.width} * header.height;
  if (pixel_count > max_pixels) return fail(too_large());

  // Room for the decoded rows and for their RGBA form, whichever is larger.
  const std::uint64_t rows_size = std::uint64_t{header.height} * header.row_bytes;
  if (header.row_bytes != 0 && rows_size / header.row_bytes != header.height)
    return fail(too_large());
  if (pixel_count > std::numeric_limits<std::uint64_t>::max() / 4) return fail(too_large());
  const std::uint64_t size = std::max(rows_size, pixel_count * 4);
  if (size > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) ||
      size > std::numeric_limits<std::size_t>::max())
    return fail(too_large());

  RgbaPicture picture;
  try {
    picture.pixels.resize(static_cast<std::size_t>(size));
  } catch (const std::bad_alloc&) {
    return fail(too_large());
  }
  if (!read_rows(reader.png(), &header, picture.pixels.data()))
    return fail(Error::from_component(PngReadError{reader.message()}));

  switch (header.colour_type) {
    case PNG_COLOR_TYPE_RGB_ALPHA:
      break;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      spread_grey_alpha(picture.pixels, static_cast<std::size_t>(pixel_count));
      break;
    default:
      return fail(
          Error::format("an unexpected picture format ({})", colour_type_name(header.colour_type)));
  }
  picture.pixels.resize(static_cast<std::size_t>(pixel_count * 4));
  picture.width = header.width;
  picture.height = header.height;
  return picture;
}

zk::Result<RgbaPicture> decode_png_reduced(std::span<const std::uint8_t> bytes,
                                           std::uint32_t least_width, std::uint64_t max_pixels) {
  Reader reader(bytes);
  Header header{};
  if (!reader.create() ||
      !read_header(reader.png(), reader.info(), &reader.state(), PNG_UINT_31_MAX, &header)) {
    return fail(Error::from_component(PngReadError{reader.message()}).context("not a PNG picture"));
  }
  const ReducedSize size =
      reduced_size(PictureFormat::png, header.width, header.height, least_width);
  // A row is read whole however the picture is reduced.
  constexpr png_size_t kLongestRow = png_size_t{64} << 20;
  if (size.pixels() > max_pixels || size.width == 0 || size.height == 0 ||
      header.row_bytes > kLongestRow)
    return fail(too_large());
  const std::uint32_t block = (header.width + size.width - 1) / size.width;
  if (header.passes > 1) {
    // The passes of an interlaced picture fill its rows bit by bit: it is taken whole.
    auto whole = decode_png(bytes, max_pixels);
    if (!whole) return fail(std::move(whole.error()));
    return average_blocks(*whole, block);
  }
  if (header.colour_type != PNG_COLOR_TYPE_RGB_ALPHA &&
      header.colour_type != PNG_COLOR_TYPE_GRAY_ALPHA)
    return fail(
        Error::format("an unexpected picture format ({})", colour_type_name(header.colour_type)));
  const bool grey = header.colour_type == PNG_COLOR_TYPE_GRAY_ALPHA;

  RgbaPicture picture;
  std::vector<std::uint8_t> row;
  std::vector<std::uint64_t> sums;
  try {
    row.resize(header.row_bytes);
    sums.resize(std::size_t{size.width} * 4);
    picture.pixels.resize(static_cast<std::size_t>(size.pixels() * 4));
  } catch (const std::bad_alloc&) {
    return fail(too_large());
  }
  picture.width = size.width;
  picture.height = size.height;
  std::uint32_t rows_in = 0, out_row = 0;
  for (png_uint_32 y = 0; y < header.height; ++y) {
    if (!read_one_row(reader.png(), row.data()))
      return fail(Error::from_component(PngReadError{reader.message()}));
    add_row(row.data(), grey, header.width, block, sums.data());
    if (++rows_in < block && y + 1 < header.height) continue;
    std::uint8_t* out = picture.pixels.data() + std::size_t{out_row} * size.width * 4;
    for (std::uint32_t x = 0; x < size.width; ++x) {
      const std::uint64_t columns = std::min<std::uint64_t>(block, header.width - x * block);
      const std::uint64_t n = columns * rows_in;
      for (int c = 0; c < 4; ++c)
        out[std::size_t{x} * 4 + c] =
            static_cast<std::uint8_t>((sums[std::size_t{x} * 4 + c] + n / 2) / n);
    }
    std::fill(sums.begin(), sums.end(), 0);
    rows_in = 0;
    ++out_row;
  }
  return picture;
}

zk::Result<RgbaPicture> decode_clipboard_png(std::span<const std::uint8_t> bytes) {
  return decode_png(bytes, kClipboardPictureMaxPixels);
}

}  // namespace zk::media
