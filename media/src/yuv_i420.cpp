#include "zk/media/yuv_i420.hpp"

#include <immintrin.h>

#include <algorithm>
#include <cmath>

namespace zk::media {
namespace {

// Kept as plain loops over unsigned and 32-bit values so the compiler can vectorise them.
void luma_row(const std::uint8_t* __restrict rgba, std::uint8_t* __restrict y, std::uint32_t w) {
  for (std::uint32_t x = 0; x < w; ++x) {
    const std::uint32_t r = rgba[4 * x];
    const std::uint32_t g = rgba[4 * x + 1];
    const std::uint32_t b = rgba[4 * x + 2];
    y[x] = static_cast<std::uint8_t>(((66 * r + 129 * g + 25 * b) >> 8) + 16);
  }
}

void chroma_row(const std::uint8_t* __restrict top, const std::uint8_t* __restrict bottom,
                std::uint8_t* __restrict u, std::uint8_t* __restrict v, std::uint32_t half_w) {
  for (std::uint32_t x = 0; x < half_w; ++x) {
    const std::uint8_t* a = top + 8 * x;
    const std::uint8_t* c = bottom + 8 * x;
    const std::int32_t r = (a[0] + a[4] + c[0] + c[4] + 2) >> 2;
    const std::int32_t g = (a[1] + a[5] + c[1] + c[5] + 2) >> 2;
    const std::int32_t b = (a[2] + a[6] + c[2] + c[6] + 2) >> 2;
    u[x] = static_cast<std::uint8_t>(((-38 * r - 74 * g + 112 * b) >> 8) + 128);
    v[x] = static_cast<std::uint8_t>(((112 * r - 94 * g - 18 * b) >> 8) + 128);
  }
}

// Each AVX2 function says so itself, which g++ and clang both take (clang ignores GCC's pragma).
#define ZK_AVX2 __attribute__((target("avx2")))

// The same arithmetic on 16 pixels of two rows at a time, in 16- and 32-bit lanes: every
// intermediate value fits, so the bytes equal the plain loops' exactly.
ZK_AVX2 inline __m256i luma8(__m256i rb, __m256i ga) {
  const __m256i sum = _mm256_add_epi32(_mm256_madd_epi16(rb, _mm256_set1_epi32((25 << 16) | 66)),
                                       _mm256_madd_epi16(ga, _mm256_set1_epi32(129)));
  return _mm256_add_epi32(_mm256_srli_epi32(sum, 8), _mm256_set1_epi32(16));
}

ZK_AVX2 inline void store_luma16(std::uint8_t* out, __m256i first, __m256i second) {
  const __m256i words = _mm256_permute4x64_epi64(_mm256_packs_epi32(first, second), 0xD8);
  const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(words, words), 0xD8);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(bytes));
}

// Per 64-bit lane (one 2x2 block): the rounded averages of [R, B] or [G, A] in its low half.
ZK_AVX2 inline __m256i block_average(__m256i upper, __m256i lower) {
  const __m256i sum = _mm256_add_epi16(upper, lower);
  const __m256i pair = _mm256_add_epi16(sum, _mm256_srli_epi64(sum, 32));
  return _mm256_srli_epi16(_mm256_add_epi16(pair, _mm256_set1_epi16(2)), 2);
}

// `c_rb` and `c_g` hold the coefficients of R, B and G in each lane's low half, zeros above.
ZK_AVX2 inline __m256i chroma4(__m256i rb, __m256i ga, __m256i c_rb, __m256i c_g) {
  const __m256i sum = _mm256_add_epi32(_mm256_madd_epi16(rb, c_rb), _mm256_madd_epi16(ga, c_g));
  return _mm256_add_epi32(_mm256_srai_epi32(sum, 8), _mm256_set1_epi32(128));
}

ZK_AVX2 inline void store_chroma8(std::uint8_t* out, __m256i first, __m256i second) {
  // Blocks 0-3 sit in the even 32-bit lanes of `first`, blocks 4-7 in those of `second`.
  const __m256i mixed = _mm256_blend_epi32(first, _mm256_slli_epi64(second, 32), 0xAA);
  const __m256i ordered =
      _mm256_permutevar8x32_epi32(mixed, _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7));
  alignas(32) std::int32_t values[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(values), ordered);
  for (int i = 0; i < 8; ++i)
    out[i] = static_cast<std::uint8_t>(values[i]);
}

ZK_AVX2 std::uint32_t two_rows_avx2(const std::uint8_t* top, const std::uint8_t* bottom,
                                    std::uint8_t* y_top, std::uint8_t* y_bottom, std::uint8_t* u,
                                    std::uint8_t* v, std::uint32_t w) {
  const __m256i low_bytes = _mm256_set1_epi32(0x00FF00FF);
  const __m256i u_rb = _mm256_set1_epi64x(static_cast<std::int64_t>((112u << 16) | 0xFFDAu));
  const __m256i u_g = _mm256_set1_epi64x(static_cast<std::int64_t>(0xFFB6u));
  const __m256i v_rb = _mm256_set1_epi64x(static_cast<std::int64_t>((0xFFEEu << 16) | 112u));
  const __m256i v_g = _mm256_set1_epi64x(static_cast<std::int64_t>(0xFFA2u));
  std::uint32_t x = 0;
  for (; x + 16 <= w; x += 16) {
    __m256i rb[4], ga[4];
    const std::uint8_t* sources[4] = {top + 4 * x, top + 4 * x + 32, bottom + 4 * x,
                                      bottom + 4 * x + 32};
    for (int i = 0; i < 4; ++i) {
      const __m256i px = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sources[i]));
      rb[i] = _mm256_and_si256(px, low_bytes);
      ga[i] = _mm256_srli_epi16(px, 8);
    }
    store_luma16(y_top + x, luma8(rb[0], ga[0]), luma8(rb[1], ga[1]));
    store_luma16(y_bottom + x, luma8(rb[2], ga[2]), luma8(rb[3], ga[3]));
    const __m256i rb_first = block_average(rb[0], rb[2]);
    const __m256i ga_first = block_average(ga[0], ga[2]);
    const __m256i rb_second = block_average(rb[1], rb[3]);
    const __m256i ga_second = block_average(ga[1], ga[3]);
    store_chroma8(u + x / 2, chroma4(rb_first, ga_first, u_rb, u_g),
                  chroma4(rb_second, ga_second, u_rb, u_g));
    store_chroma8(v + x / 2, chroma4(rb_first, ga_first, v_rb, v_g),
                  chroma4(rb_second, ga_second, v_rb, v_g));
  }
  return x;
}

#undef ZK_AVX2

bool have_avx2() {
  static const bool yes = __builtin_cpu_supports("avx2");
  return yes;
}

std::uint8_t to_byte(float value) {
  // NaN cannot occur here (finite inputs), but the clamp keeps the conversion defined anyway.
  if (!(value > 0.0f)) return 0;
  if (value >= 255.0f) return 255;
  return static_cast<std::uint8_t>(value);
}

}  // namespace

void rgba_to_i420(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
                  I420Picture& out, bool use_vectors) {
  out.width = width;
  out.height = height;
  out.data.resize(out.luma_size() + 2 * out.chroma_size());
  const std::size_t row_bytes = std::size_t{width} * 4;
  std::uint8_t* y = out.y();
  std::uint8_t* u = out.u();
  std::uint8_t* v = out.v();
  const std::uint32_t half_w = width / 2;
  const bool wide = use_vectors && have_avx2();
  for (std::uint32_t row = 0; row + 1 < height; row += 2) {
    const std::uint8_t* top = rgba.data() + row * row_bytes;
    const std::uint8_t* bottom = top + row_bytes;
    std::uint8_t* y_top = y + std::size_t{row} * width;
    std::uint8_t* y_bottom = y_top + width;
    std::uint8_t* u_row = u + std::size_t{row / 2} * half_w;
    std::uint8_t* v_row = v + std::size_t{row / 2} * half_w;
    const std::uint32_t done =
        wide ? two_rows_avx2(top, bottom, y_top, y_bottom, u_row, v_row, width) : 0;
    luma_row(top + 4 * done, y_top + done, width - done);
    luma_row(bottom + 4 * done, y_bottom + done, width - done);
    chroma_row(top + 4 * done, bottom + 4 * done, u_row + done / 2, v_row + done / 2,
               half_w - done / 2);
  }
}

I420Picture rgba_to_i420(std::span<const std::uint8_t> rgba, std::uint32_t width,
                         std::uint32_t height) {
  I420Picture out;
  rgba_to_i420(rgba, width, height, out, true);
  return out;
}

RgbaPicture i420_to_rgba(PlaneView y, PlaneView u, PlaneView v, std::uint32_t width,
                         std::uint32_t height) {
  RgbaPicture out;
  out.width = width;
  out.height = height;
  out.pixels.assign(std::size_t{width} * height * 4, 0);
  for (std::uint32_t row = 0; row < height; ++row) {
    const std::uint8_t* yr = y.data + row * y.stride;
    const std::uint8_t* ur = u.data + (row / 2) * u.stride;
    const std::uint8_t* vr = v.data + (row / 2) * v.stride;
    std::uint8_t* o = out.pixels.data() + std::size_t{row} * width * 4;
    for (std::uint32_t x = 0; x < width; ++x) {
      const float yy = 1.1643835f * (static_cast<float>(yr[x]) - 16.0f);
      const float uu = static_cast<float>(ur[x / 2]) - 128.0f;
      const float vv = static_cast<float>(vr[x / 2]) - 128.0f;
      o[4 * x] = to_byte(yy + 1.5960267f * vv);
      o[4 * x + 1] = to_byte(yy - 0.39176223f * uu - 0.81296754f * vv);
      o[4 * x + 2] = to_byte(yy + 2.017232f * uu);
      o[4 * x + 3] = 255;
    }
  }
  return out;
}

}  // namespace zk::media
