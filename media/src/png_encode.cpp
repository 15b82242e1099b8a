#include "zk/media/png_encode.hpp"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>

namespace zk::media {
namespace {

// State libpng's callbacks reach through the write pointer. Plain data only: libpng reports
// errors by longjmp, which must not skip any destructor.
struct WriteState {
  std::vector<std::uint8_t>* out;
  char message[256];
  bool out_of_memory;
};

void on_write(png_structp png, png_bytep data, png_size_t length) {
  auto* state = static_cast<WriteState*>(png_get_io_ptr(png));
  try {
    state->out->insert(state->out->end(), data, data + length);
  } catch (...) {
    state->out_of_memory = true;
  }
  // Outside the handler: the longjmp must not leave a caught exception behind.
  if (state->out_of_memory) png_error(png, "out of memory");
}

void on_flush(png_structp) {}

void on_error(png_structp png, png_const_charp text) {
  auto* state = static_cast<WriteState*>(png_get_error_ptr(png));
  std::snprintf(state->message, sizeof state->message, "%s", text ? text : "unknown error");
  png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

// Returns false after a libpng error; `state.message` then says why. Only C objects live in
// this frame, so the longjmp back into it is safe.
bool write_png(WriteState& state, std::uint32_t width, std::uint32_t height,
               const std::uint8_t* pixels) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, on_error, on_warning);
  if (png == nullptr) {
    std::snprintf(state.message, sizeof state.message, "cannot create the PNG writer");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    std::snprintf(state.message, sizeof state.message, "cannot create the PNG writer");
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &state, on_write, on_flush);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  const std::size_t row_bytes = std::size_t{width} * 4;
  for (std::uint32_t row = 0; row < height; ++row) {
    png_write_row(png, const_cast<png_bytep>(pixels + row * row_bytes));
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

zk::Result<std::vector<std::uint8_t>> encode_png(std::uint32_t width, std::uint32_t height,
                                                 std::span<const std::uint8_t> pixels) {
  const std::uint64_t needed = std::uint64_t{width} * height * 4;
  if (width == 0 || height == 0 || pixels.size() < needed) {
    return zk::fail(zk::Error::from_text("an empty picture"));
  }
  std::vector<std::uint8_t> out;
  WriteState state{&out, {}, false};
  if (!write_png(state, width, height, pixels.data())) {
    return zk::fail(zk::Error::from_component(PngError{state.message}));
  }
  return out;
}

}  // namespace zk::media
