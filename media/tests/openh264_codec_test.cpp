// The software encoder and the decoder on the real OpenH264 library.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "zk/media/openh264_decoder.hpp"
#include "zk/media/openh264_encoder.hpp"

namespace zk::media {
namespace {

// A desktop-like picture: a soft background, dark "text" strokes and a window that moves.
std::vector<std::uint8_t> screen_frame(std::uint32_t w, std::uint32_t h, int n) {
  std::vector<std::uint8_t> px(std::size_t{w} * h * 4);
  const std::uint32_t win_x = (40 + 12 * n) % (w / 2);
  const std::uint32_t win_y = (30 + 5 * n) % (h / 2);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = &px[(std::size_t{y} * w + x) * 4];
      std::uint8_t r = static_cast<std::uint8_t>(60 + x * 80 / w);
      std::uint8_t g = static_cast<std::uint8_t>(90 + y * 80 / h);
      std::uint8_t b = 170;
      const bool in_window = x >= win_x && x < win_x + w / 3 && y >= win_y && y < win_y + h / 3;
      if (in_window) {
        r = g = b = 245;
        const std::uint32_t line = (y - win_y) % 16;
        if (line >= 4 && line < 12 && ((x - win_x) / 3) % 5 != 4 && (x + y / 16) % 7 < 5) {
          r = g = b = 30;
        }
      }
      p[0] = r;
      p[1] = g;
      p[2] = b;
      p[3] = 255;
    }
  }
  return px;
}

double psnr(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b, std::uint32_t w,
            std::uint32_t h, std::uint32_t a_width) {
  double sum = 0;
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      for (int k = 0; k < 3; ++k) {
        const double d = double(a[(std::size_t{y} * a_width + x) * 4 + k]) -
                         double(b[(std::size_t{y} * w + x) * 4 + k]);
        sum += d * d;
      }
    }
  }
  const double mse = sum / (double(w) * h * 3);
  return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

OpenH264EncoderOptions quiet_options(std::uint16_t threads = 2) {
  OpenH264EncoderOptions options;
  options.threads = threads;
  // A slow machine must not flip the encoder into camera mode halfway through a test.
  options.slow_threshold = std::chrono::hours(1);
  options.log = LogSinks{{}, {}, {}};
  return options;
}

// The first NAL unit type after the first start code.
int first_nal_type(const std::vector<std::uint8_t>& data) {
  for (std::size_t i = 0; i + 3 < data.size(); ++i) {
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) return data[i + 3] & 0x1F;
  }
  return -1;
}

bool has_nal(const std::vector<std::uint8_t>& data, int type) {
  for (std::size_t i = 0; i + 3 < data.size(); ++i) {
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1 && (data[i + 3] & 0x1F) == type) {
      return true;
    }
  }
  return false;
}

// What the process writes to standard error while `run` runs.
template <class Fn>
std::string standard_error_of(Fn run) {
  std::fflush(stderr);
  int pipe_fds[2];
  EXPECT_EQ(::pipe(pipe_fds), 0);
  const int saved = ::dup(STDERR_FILENO);
  ::dup2(pipe_fds[1], STDERR_FILENO);
  ::close(pipe_fds[1]);
  run();
  std::fflush(stderr);
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  std::string text;
  char buffer[4096];
  ::fcntl(pipe_fds[0], F_SETFL, O_NONBLOCK);
  for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<std::size_t>(n));
  ::close(pipe_fds[0]);
  return text;
}

TEST(OpenH264Codec, ItsOwnParameterWarningsStayOffStandardError) {
  // Screen content makes OpenH264 warn that it turns some features off, unless told to be quiet
  // before it starts; a picture size change starts it again.
  const std::string written = standard_error_of([] {
    OpenH264Encoder encoder(4'000'000, 30, quiet_options());
    for (auto [w, h] : {std::pair{640u, 360u}, std::pair{320u, 180u}}) {
      const auto frame = screen_frame(w, h, 0);
      EXPECT_TRUE(encoder.encode(frame, w, h));
    }
  });
  EXPECT_EQ(written, "");
}

TEST(OpenH264Codec, SixtyFramesRoundTripAboveThirtyDecibels) {
  constexpr std::uint32_t kW = 1280, kH = 720;
  OpenH264Encoder encoder(4'000'000, 30, quiet_options());
  auto decoder = VideoDecoder::create();
  ASSERT_TRUE(decoder) << decoder.error().chained_text();
  int decoded = 0;
  double worst = 1e9;
  for (int n = 0; n < 60; ++n) {
    const auto frame = screen_frame(kW, kH, n);
    auto picture = encoder.encode(frame, kW, kH);
    ASSERT_TRUE(picture) << picture.error().chained_text();
    if (n == 0) {
      EXPECT_TRUE(picture->keyframe);
      EXPECT_TRUE(has_nal(picture->data, 5)) << "the first picture is an IDR picture";
      EXPECT_TRUE(has_nal(picture->data, 7)) << "with its sequence parameter set";
    } else {
      EXPECT_FALSE(picture->keyframe) << n;
    }
    auto out = decoder->decode(picture->data);
    ASSERT_TRUE(out) << out.error().chained_text();
    ASSERT_TRUE(out->has_value()) << "frame " << n << " gave no picture";
    ASSERT_EQ((*out)->width, kW);
    ASSERT_EQ((*out)->height, kH);
    worst = std::min(worst, psnr(frame, (*out)->pixels, kW, kH, kW));
    ++decoded;
  }
  EXPECT_EQ(decoded, 60);
  EXPECT_GT(worst, 30.0);
  EXPECT_EQ(encoder.slice_count(), 2u);
}

TEST(OpenH264Codec, ForcedKeyframeAndNewSizesStartWithAnIdrPicture) {
  OpenH264Encoder encoder(2'000'000, 30, quiet_options(1));
  const auto a = screen_frame(320, 240, 0);
  ASSERT_TRUE(encoder.encode(a, 320, 240));
  auto p = encoder.encode(screen_frame(320, 240, 1), 320, 240);
  ASSERT_TRUE(p);
  EXPECT_FALSE(p->keyframe);
  encoder.force_keyframe();
  p = encoder.encode(screen_frame(320, 240, 2), 320, 240);
  ASSERT_TRUE(p);
  EXPECT_TRUE(p->keyframe);
  EXPECT_EQ(first_nal_type(p->data), 7);
  p = encoder.encode(screen_frame(320, 240, 3), 320, 240);
  ASSERT_TRUE(p);
  EXPECT_FALSE(p->keyframe);
  // A new size makes a new instance, whose first picture is an IDR picture.
  p = encoder.encode(screen_frame(640, 360, 4), 640, 360);
  ASSERT_TRUE(p);
  EXPECT_TRUE(p->keyframe);
}

TEST(OpenH264Codec, OddSizesLoseTheirLastColumnAndRow) {
  constexpr std::uint32_t kW = 1025, kH = 769;
  OpenH264Encoder encoder(4'000'000, 30, quiet_options());
  auto decoder = VideoDecoder::create();
  ASSERT_TRUE(decoder);
  const auto frame = screen_frame(kW, kH, 3);
  auto picture = encoder.encode(frame, kW, kH);
  ASSERT_TRUE(picture) << picture.error().chained_text();
  auto out = decoder->decode(picture->data);
  ASSERT_TRUE(out && out->has_value());
  EXPECT_EQ((*out)->width, 1024u);
  EXPECT_EQ((*out)->height, 768u);
  EXPECT_GT(psnr(frame, (*out)->pixels, 1024, 768, kW), 30.0);
}

// The rows in which two pictures of one size differ.
RowSpan rows_between(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b,
                     std::uint32_t w, std::uint32_t h) {
  RowSpan rows;
  const std::size_t row = std::size_t{w} * 4;
  for (std::uint32_t y = 0; y < h; ++y) {
    if (std::memcmp(a.data() + y * row, b.data() + y * row, row) != 0)
      rows = rows.joined(RowSpan{y, y + 1});
  }
  return rows;
}

// Told which rows changed, the encoder converts only those into its kept picture and gives the
// very bytes it gives when it converts every picture whole; told wrongly, it shows.
TEST(OpenH264Codec, ConvertingOnlyTheChangedRowsGivesTheBytesOfWholeConversions) {
  constexpr std::uint32_t kW = 321, kH = 241;
  auto fixed_clock = [] {
    OpenH264EncoderOptions options = quiet_options(1);
    auto now = std::make_shared<std::chrono::steady_clock::time_point>();
    options.clock = [now] { return *now += std::chrono::milliseconds(33); };
    return options;
  };
  OpenH264Encoder rows(4'000'000, 30, fixed_clock());
  OpenH264Encoder whole(4'000'000, 30, fixed_clock());
  OpenH264Encoder misled(4'000'000, 30, fixed_clock());
  std::vector<std::uint8_t> before;
  bool differed = false;
  for (int n = 0; n < 6; ++n) {
    SCOPED_TRACE(n);
    const auto frame = screen_frame(kW, kH, n);
    std::optional<RowSpan> changed;
    if (n > 0) changed = rows_between(before, frame, kW, kH);
    auto a = rows.encode(frame, kW, kH, changed);
    auto b = whole.encode(frame, kW, kH);
    auto c = misled.encode(frame, kW, kH, n > 0 ? std::optional<RowSpan>(RowSpan{}) : std::nullopt);
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(a->data, b->data);
    differed = differed || c->data != b->data;
    before = frame;
  }
  EXPECT_TRUE(differed) << "the changed rows were not used";
}

TEST(OpenH264Codec, SizeErrors) {
  struct Case {
    std::uint32_t w, h;
    const char* error;  // null: encodes
  };
  const Case cases[] = {
      {1, 600, "frame too small"},
      {600, 1, "frame too small"},
      {3842, 1080, "encode: Encoder max resolution 3840x2160 horizontal or 2160x3840 vertical"},
      {1080, 3842, "encode: Encoder max resolution 3840x2160 horizontal or 2160x3840 vertical"},
      {2162, 2162, "encode: Encoder max resolution 3840x2160 horizontal or 2160x3840 vertical"},
      {2160, 3840, nullptr},
      {16, 16, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
    OpenH264Encoder encoder(4'000'000, 30, quiet_options(1));
    const std::vector<std::uint8_t> frame(std::size_t{c.w} * c.h * 4, 128);
    auto picture = encoder.encode(frame, c.w, c.h);
    if (c.error == nullptr) {
      ASSERT_TRUE(picture) << picture.error().chained_text();
      EXPECT_TRUE(picture->keyframe);
    } else {
      ASSERT_FALSE(picture);
      EXPECT_EQ(picture.error().chained_text(), c.error);
    }
  }
}

TEST(OpenH264Codec, ShortPixelBufferIsAnErrorNotARead) {
  OpenH264Encoder encoder(4'000'000, 30, quiet_options(1));
  const std::vector<std::uint8_t> frame(16 * 16 * 4 - 1, 0);
  auto picture = encoder.encode(frame, 16, 16);
  ASSERT_FALSE(picture);
  EXPECT_EQ(picture.error().chained_text(), "the picture holds 1023 bytes, fewer than 16x16x4");
}

TEST(EncoderThreadCount, Table) {
  struct Case {
    const char* setting;  // null: not set
    unsigned cpus;
    std::uint16_t expected;
  };
  const Case cases[] = {
      {"+6", 16, 6}, {"12", 16, 8},  {"0", 16, 1},    {"8", 2, 8},     {"-1", 16, 4},
      {"+", 16, 4},  {"six", 16, 4}, {"", 3, 3},      {"65536", 2, 2}, {"65535", 2, 8},
      {"++6", 2, 2}, {" 6", 2, 2},   {nullptr, 2, 2}, {nullptr, 0, 1}, {nullptr, 32, 4},
  };
  for (const auto& c : cases) {
    const auto setting =
        c.setting ? std::optional<std::string_view>(c.setting) : std::optional<std::string_view>();
    EXPECT_EQ(encoder_thread_count(setting, c.cpus), c.expected)
        << (c.setting ? c.setting : "(unset)") << " with " << c.cpus << " processors";
  }
}

TEST(VideoDecoder, PacketsWithoutAPictureGiveNothingAndGarbageIsAnError) {
  OpenH264Encoder encoder(2'000'000, 30, quiet_options(1));
  auto picture = encoder.encode(screen_frame(64, 64, 0), 64, 64);
  ASSERT_TRUE(picture);
  // Split off the parameter sets: alone they complete no picture.
  const auto& data = picture->data;
  std::size_t idr = 0;
  for (std::size_t i = 0; i + 4 < data.size(); ++i) {
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 0 && data[i + 3] == 1 &&
        (data[i + 4] & 0x1F) == 5) {
      idr = i;
      break;
    }
  }
  ASSERT_GT(idr, 0u);
  auto decoder = VideoDecoder::create();
  ASSERT_TRUE(decoder);
  auto first = decoder->decode(std::span(data).first(idr));
  ASSERT_TRUE(first) << first.error().chained_text();
  EXPECT_FALSE(first->has_value());
  auto second = decoder->decode(std::span(data).subspan(idr));
  ASSERT_TRUE(second) << second.error().chained_text();
  ASSERT_TRUE(second->has_value());
  EXPECT_EQ((*second)->width, 64u);

  auto fresh = VideoDecoder::create();
  ASSERT_TRUE(fresh);
  const std::vector<std::uint8_t> garbage = {0, 0, 0, 1, 0x41, 0x9a, 0x13, 0x37, 0xff, 0x00};
  auto bad = fresh->decode(garbage);
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().chained_text().starts_with("decode: ")) << bad.error().chained_text();
}

TEST(OpenH264Codec, AnnexBStreamDecodesWithFfmpeg) {
  if (std::system("command -v ffprobe >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "ffprobe is not installed";
  }
  constexpr int kFrames = 12;
  OpenH264Encoder encoder(2'000'000, 30, quiet_options());
  const auto path = std::filesystem::temp_directory_path() /
                    ("zk_annexb_" + std::to_string(::getpid()) + ".h264");
  {
    std::ofstream out(path, std::ios::binary);
    for (int n = 0; n < kFrames; ++n) {
      auto picture = encoder.encode(screen_frame(640, 360, n), 640, 360);
      ASSERT_TRUE(picture);
      out.write(reinterpret_cast<const char*>(picture->data.data()),
                static_cast<std::streamsize>(picture->data.size()));
    }
  }
  const std::string command =
      "timeout 60 ffprobe -v error -count_frames -select_streams v:0 "
      "-show_entries stream=nb_read_frames,width,height -of csv=p=0 '" +
      path.string() + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char buffer[256] = {};
  std::string output;
  while (std::fgets(buffer, sizeof buffer, pipe))
    output += buffer;
  const int status = ::pclose(pipe);
  std::filesystem::remove(path);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(output, "640,360," + std::to_string(kFrames) + "\n");
}

}  // namespace
}  // namespace zk::media
