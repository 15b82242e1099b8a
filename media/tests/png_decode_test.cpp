#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "png_fixtures.hpp"
#include "zk/media/picture_reduce.hpp"
#include "zk/media/png_decode.hpp"
#include "zk/media/png_encode.hpp"

#if defined(__SANITIZE_ADDRESS__)
#define ZK_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZK_TEST_ASAN 1
#endif
#endif
#ifdef ZK_TEST_ASAN
// The sanitizer runtime's allocation hooks (g++ ships no header for them).
extern "C" int __sanitizer_install_malloc_and_free_hooks(
    void (*on_malloc)(const volatile void*, std::size_t), void (*on_free)(const volatile void*));
#endif

namespace zk::media {
namespace {

using testing::png_claiming;
using testing::PngSpec;
using testing::write_png;
using Bytes = std::vector<std::uint8_t>;

struct DecodeCase {
  std::string name;
  PngSpec spec;
  Bytes rgba;  // what the decoder must give
};

std::vector<DecodeCase> decode_cases() {
  std::vector<DecodeCase> cases;
  cases.push_back(
      {"16-bit RGB keeps the high bytes and gets alpha 255",
       {.width = 2,
        .height = 1,
        .bit_depth = 16,
        .colour_type = PNG_COLOR_TYPE_RGB,
        .rows = {0x12, 0x34, 0xab, 0xcd, 0xff, 0xff, 0x00, 0x00, 0x00, 0xff, 0x80, 0x80}},
       {0x12, 0xab, 0xff, 255, 0x00, 0x00, 0x80, 255}});
  cases.push_back({"16-bit RGBA",
                   {.width = 1,
                    .height = 1,
                    .bit_depth = 16,
                    .colour_type = PNG_COLOR_TYPE_RGB_ALPHA,
                    .rows = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x7f, 0xff}},
                   {0x01, 0x03, 0x05, 0x7f}});
  cases.push_back(
      {"8-bit grey spreads to equal red, green and blue",
       {.width = 3, .height = 1, .colour_type = PNG_COLOR_TYPE_GRAY, .rows = {0, 10, 200}},
       {0, 0, 0, 255, 10, 10, 10, 255, 200, 200, 200, 255}});
  cases.push_back({"2-bit grey expands to full range",
                   {.width = 4,
                    .height = 1,
                    .bit_depth = 2,
                    .colour_type = PNG_COLOR_TYPE_GRAY,
                    .rows = {0b00'01'10'11}},
                   {0, 0, 0, 255, 85, 85, 85, 255, 170, 170, 170, 255, 255, 255, 255, 255}});
  cases.push_back({"grey with alpha keeps its alpha",
                   {.width = 2,
                    .height = 1,
                    .colour_type = PNG_COLOR_TYPE_GRAY_ALPHA,
                    .rows = {50, 128, 250, 0}},
                   {50, 50, 50, 128, 250, 250, 250, 0}});
  cases.push_back({"16-bit grey with alpha",
                   {.width = 1,
                    .height = 1,
                    .bit_depth = 16,
                    .colour_type = PNG_COLOR_TYPE_GRAY_ALPHA,
                    .rows = {0x90, 0x00, 0x40, 0xff}},
                   {0x90, 0x90, 0x90, 0x40}});
  cases.push_back({"grey with a transparent value",
                   {.width = 2,
                    .height = 1,
                    .colour_type = PNG_COLOR_TYPE_GRAY,
                    .trns_colour = png_color_16{0, 0, 0, 0, 10},
                    .rows = {10, 11}},
                   {10, 10, 10, 0, 11, 11, 11, 255}});
  cases.push_back({"4-bit palette with a transparency chunk",
                   {.width = 3,
                    .height = 1,
                    .bit_depth = 4,
                    .colour_type = PNG_COLOR_TYPE_PALETTE,
                    .palette = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}},
                    .trns_alpha = {0, 128},
                    .rows = {0x01, 0x20}},
                   {255, 0, 0, 0, 0, 255, 0, 128, 0, 0, 255, 255}});
  cases.push_back({"8-bit palette without transparency",
                   {.width = 2,
                    .height = 1,
                    .colour_type = PNG_COLOR_TYPE_PALETTE,
                    .palette = {{1, 2, 3}, {4, 5, 6}},
                    .rows = {1, 0}},
                   {4, 5, 6, 255, 1, 2, 3, 255}});
  cases.push_back({"RGB with a transparent colour",
                   {.width = 2,
                    .height = 1,
                    .colour_type = PNG_COLOR_TYPE_RGB,
                    .trns_colour = png_color_16{0, 7, 8, 9, 0},
                    .rows = {7, 8, 9, 7, 8, 10}},
                   {7, 8, 9, 0, 7, 8, 10, 255}});
  cases.push_back({"RGBA is taken as it is",
                   {.width = 2,
                    .height = 1,
                    .colour_type = PNG_COLOR_TYPE_RGB_ALPHA,
                    .rows = {1, 2, 3, 0, 250, 251, 252, 253}},
                   {1, 2, 3, 0, 250, 251, 252, 253}});
  // An interlaced 5 x 5 picture: every pixel lands in its place through the seven passes.
  PngSpec interlaced{
      .width = 5, .height = 5, .colour_type = PNG_COLOR_TYPE_RGB, .interlaced = true};
  Bytes interlaced_rgba;
  for (std::uint8_t i = 0; i < 25; ++i) {
    interlaced.rows.insert(interlaced.rows.end(), {i, static_cast<std::uint8_t>(i * 3), 200});
    interlaced_rgba.insert(interlaced_rgba.end(), {i, static_cast<std::uint8_t>(i * 3), 200, 255});
  }
  cases.push_back({"an interlaced picture", interlaced, interlaced_rgba});
  return cases;
}

TEST(DecodePng, EveryColourTypeAndDepthBecomes8BitRgba) {
  for (const DecodeCase& c : decode_cases()) {
    SCOPED_TRACE(c.name);
    const Bytes file = write_png(c.spec);
    ASSERT_FALSE(file.empty());
    auto picture = decode_clipboard_png(file);
    ASSERT_TRUE(picture) << picture.error().chained_text();
    EXPECT_EQ(picture->width, c.spec.width);
    EXPECT_EQ(picture->height, c.spec.height);
    EXPECT_EQ(picture->pixels, c.rgba);
  }
}

// Reduced as the rows come in, a picture is what averaging the whole of it in blocks gives, in
// every colour type, with partial blocks at the right and bottom edges; interlaced pictures too.
TEST(DecodePng, AReducedPictureIsTheWholeOneAveragedInBlocks) {
  struct Case {
    const char* name;
    int colour_type;
    int channels;
    bool interlaced;
  };
  const Case cases[] = {{"RGBA", PNG_COLOR_TYPE_RGB_ALPHA, 4, false},
                        {"RGB", PNG_COLOR_TYPE_RGB, 3, false},
                        {"grey", PNG_COLOR_TYPE_GRAY, 1, false},
                        {"grey and alpha", PNG_COLOR_TYPE_GRAY_ALPHA, 2, false},
                        {"interlaced RGB", PNG_COLOR_TYPE_RGB, 3, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PngSpec spec{
        .width = 53, .height = 31, .colour_type = c.colour_type, .interlaced = c.interlaced};
    for (std::uint32_t i = 0; i < spec.width * spec.height * c.channels; ++i)
      spec.rows.push_back(static_cast<std::uint8_t>(i * 7 + i / 53));
    const Bytes file = write_png(spec);
    ASSERT_FALSE(file.empty());
    auto whole = decode_clipboard_png(file);
    ASSERT_TRUE(whole);
    // 53 wide for at least 10: blocks of 5, 11 x 7 of them. The budget counts the pixels held:
    // those reduced, or the whole interlaced picture.
    const std::uint64_t held = c.interlaced ? 53 * 31 : 11 * 7;
    auto reduced = decode_png_reduced(file, 10, held);
    ASSERT_TRUE(reduced) << reduced.error().chained_text();
    EXPECT_EQ(reduced->width, 11u);
    EXPECT_EQ(reduced->height, 7u);
    EXPECT_EQ(reduced->pixels, average_blocks(*whole, 5).pixels);
    EXPECT_FALSE(decode_png_reduced(file, 10, held - 1));
    // A wish wider than the picture keeps it whole.
    EXPECT_EQ(decode_png_reduced(file, 100, 53 * 31)->pixels, whole->pixels);
  }
  EXPECT_EQ(reduced_size(PictureFormat::png, 6300, 6300, 800).width, 900u);
  EXPECT_EQ(reduced_size(PictureFormat::jpeg, 6300, 6300, 800).width, 1575u);
  EXPECT_EQ(reduced_size(PictureFormat::jpeg, 801, 10, 800).width, 801u);
  EXPECT_EQ(reduced_size(PictureFormat::png, 700, 10, 800).width, 700u);
}

TEST(DecodePng, ReadsBackWhatTheEncoderWrote) {
  RgbaPicture in{{}, 37, 11};
  for (std::uint32_t i = 0; i < in.width * in.height; ++i)
    in.pixels.insert(in.pixels.end(),
                     {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i * 7),
                      static_cast<std::uint8_t>(255 - i), static_cast<std::uint8_t>(i * 13)});
  auto file = encode_png(in.width, in.height, in.pixels);
  ASSERT_TRUE(file);
  auto out = decode_png(*file, 37 * 11);
  ASSERT_TRUE(out) << out.error().chained_text();
  EXPECT_EQ(out->width, in.width);
  EXPECT_EQ(out->height, in.height);
  EXPECT_EQ(out->pixels, in.pixels);
}

TEST(DecodePng, RefusesWhatIsNotAPngPicture) {
  const Bytes good = write_png(
      {.width = 4, .height = 4, .colour_type = PNG_COLOR_TYPE_GRAY, .rows = Bytes(16, 7)});
  Bytes bad_header_crc = good;
  bad_header_crc[29] ^= 0xff;  // the CRC of IHDR
  const std::vector<std::pair<std::string, Bytes>> cases = {
      {"empty", {}},
      {"text", {'h', 'e', 'l', 'l', 'o'}},
      {"a JPEG start", {0xff, 0xd8, 0xff, 0xe0, 0, 16, 'J', 'F', 'I', 'F', 0}},
      {"only the signature", Bytes(good.begin(), good.begin() + 8)},
      {"cut inside the header", Bytes(good.begin(), good.begin() + 20)},
      {"a damaged header", bad_header_crc},
  };
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    auto r = decode_clipboard_png(bytes);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().short_text(), "not a PNG picture");
    EXPECT_NE(r.error().chained_text(), "not a PNG picture") << "libpng's text is the cause";
  }
}

TEST(DecodePng, DamagedImageDataGivesTheDecodersOwnError) {
  Bytes file = write_png(
      {.width = 8, .height = 8, .colour_type = PNG_COLOR_TYPE_RGB, .rows = Bytes(8 * 8 * 3, 90)});
  // Cut the file inside its image data.
  file.resize(file.size() - 30);
  auto r = decode_clipboard_png(file);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().short_text(), "not a PNG picture");
  EXPECT_NE(r.error().short_text(), "the picture is too large");
  EXPECT_FALSE(r.error().short_text().empty());
}

TEST(DecodePng, TheLimitCountsPixels) {
  const Bytes file = write_png(
      {.width = 8, .height = 2, .colour_type = PNG_COLOR_TYPE_GRAY, .rows = Bytes(16, 1)});
  EXPECT_TRUE(decode_png(file, 16));
  auto r = decode_png(file, 15);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().chained_text(), "the picture is too large");
  // The clipboard's limit is 4096 x 4096 exactly.
  for (auto [w, h, ok] :
       {std::tuple{4096u, 4096u, true}, std::tuple{4097u, 4096u, false},
        std::tuple{16'777'217u, 1u, false}, std::tuple{0xffffffffu, 0xffffffffu, false}}) {
    SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
    auto claimed = decode_clipboard_png(png_claiming(w, h));
    if (ok) {
      // Allowed by size: the zeros run out early, so libpng complains about the data instead.
      ASSERT_FALSE(claimed);
      EXPECT_NE(claimed.error().short_text(), "the picture is too large");
    } else {
      ASSERT_FALSE(claimed);
      EXPECT_EQ(claimed.error().chained_text(), "the picture is too large");
    }
  }
}

#ifdef ZK_TEST_ASAN
std::size_t g_largest_allocation = 0;
void note_allocation(const volatile void*, std::size_t size) {
  if (size > g_largest_allocation) g_largest_allocation = size;
}
void ignore_free(const volatile void*) {}
#endif

// Runs `decode` in a child whose address space is limited to 2 GB (under AddressSanitizer, whose
// shadow memory rules out such a limit, the largest single allocation is watched instead), and
// gives the child's error text, or "" when decoding succeeded, or a note when the child died.
std::string decode_in_limited_child(const Bytes& file, std::uint64_t max_pixels) {
  int fds[2];
  if (pipe(fds) != 0) return "no pipe";
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
#ifdef ZK_TEST_ASAN
    __sanitizer_install_malloc_and_free_hooks(note_allocation, ignore_free);
#else
    const rlimit limit{2ull << 30, 2ull << 30};
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(3);
#endif
    auto r = decode_png(file, max_pixels);
    std::string text = r ? "" : r.error().chained_text();
#ifdef ZK_TEST_ASAN
    if (g_largest_allocation > (64u << 20)) text = "an allocation above 64 MiB was made";
#endif
    if (write(fds[1], text.data(), text.size()) < 0) _exit(4);
    _exit(0);
  }
  close(fds[1]);
  std::string text;
  char buf[256];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;)
    text.append(buf, static_cast<std::size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return "the child ended with status " + std::to_string(status);
  return text;
}

TEST(DecodePng, AHugeClaimIsRefusedBeforeAnyPixelMemoryIsTaken) {
  const Bytes file = png_claiming(60000, 60000);
  EXPECT_LE(file.size(), 200u);
  EXPECT_EQ(decode_in_limited_child(file, kClipboardPictureMaxPixels), "the picture is too large");
#ifndef ZK_TEST_ASAN
  // With a limit that lets the claim through, the 14 GB buffer cannot be had: the same text, and
  // the process lives on.
  EXPECT_EQ(decode_in_limited_child(file, 1ull << 40), "the picture is too large");
#endif
}

}  // namespace
}  // namespace zk::media
