// The encoder front's choice between hardware and processor, with a stand-in hardware encoder
// and a driven clock; the processor path is the real OpenH264.
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "zk/media/video_encoder.hpp"

namespace zk::media {
namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

struct HwWorld {
  std::chrono::steady_clock::time_point now{};
  std::vector<std::string> creates;  // "WxH bitrate fps live=N"
  std::vector<std::string> encodes;  // "WxH row=R t=T key=K"
  std::deque<bool> create_fails;     // consumed one per create; missing = succeed
  bool encode_fails = false;
  int live = 0;
  Lines lines;
};

class FakeHw final : public MfH264Encoder {
 public:
  FakeHw(HwWorld& w, std::uint32_t width, std::uint32_t height, std::uint32_t bitrate,
         std::uint32_t fps)
      : w_(w), width_(width), height_(height), bitrate_(bitrate), fps_(fps) {
    ++w_.live;
  }
  ~FakeHw() override { --w_.live; }
  std::string name() const override { return "Fake GPU"; }
  std::uint32_t width() const override { return width_; }
  std::uint32_t height() const override { return height_; }
  std::uint32_t bitrate() const override { return bitrate_; }
  std::uint32_t frame_rate() const override { return fps_; }
  zk::Result<EncodedPicture> encode(std::span<const std::uint8_t>, std::size_t row_length,
                                    std::uint64_t sample_ms, bool keyframe) override {
    w_.encodes.push_back(
        fmt::format("{}x{} row={} t={} key={}", width_, height_, row_length, sample_ms, keyframe));
    if (w_.encode_fails) return zk::fail(zk::Error::from_text("the device was removed"));
    return EncodedPicture{{0, 0, 0, 1, 0x65}, keyframe};
  }

 private:
  HwWorld& w_;
  std::uint32_t width_, height_, bitrate_, fps_;
};

class FakeFactory final : public HwEncoderFactory {
 public:
  explicit FakeFactory(HwWorld& w) : w_(w) {}
  zk::Result<std::unique_ptr<MfH264Encoder>> create(std::uint32_t width, std::uint32_t height,
                                                    std::uint32_t bitrate,
                                                    std::uint32_t fps) override {
    w_.creates.push_back(fmt::format("{}x{} {} {} live={}", width, height, bitrate, fps, w_.live));
    bool fail = false;
    if (!w_.create_fails.empty()) {
      fail = w_.create_fails.front();
      w_.create_fails.pop_front();
    }
    if (fail) return zk::fail(zk::Error::from_text("no room on the card"));
    return std::unique_ptr<MfH264Encoder>(new FakeHw(w_, width, height, bitrate, fps));
  }

 private:
  HwWorld& w_;
};

VideoEncoderOptions options_for(HwWorld& w, std::optional<std::string> setting = std::nullopt) {
  VideoEncoderOptions options;
  options.hardware = std::make_shared<FakeFactory>(w);
  options.clock = [&w] { return w.now; };
  auto sink = [&w](const char* level) {
    return [&w, level](std::string_view text) {
      w.lines.push_back(fmt::format("{} {}", level, text));
    };
  };
  options.log = LogSinks{sink("warn"), sink("info"), {}};
  options.encoder_setting = std::move(setting);
  options.software.threads = 1;
  options.software.slow_threshold = std::chrono::hours(1);
  return options;
}

std::vector<std::uint8_t> picture(std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> px(std::size_t{w} * h * 4);
  for (std::size_t i = 0; i < px.size(); ++i)
    px[i] = static_cast<std::uint8_t>(i * 7);
  return px;
}

TEST(EncoderSetting, SoftwareIgnoringAsciiCase) {
  const std::pair<std::optional<std::string_view>, bool> cases[] = {
      {"software", true},
      {"SOFTWARE", true},
      {"Software", true},
      {"soft", false},
      {"software ", false},
      {"", false},
      {std::nullopt, false},
      {"s\xc3\xb6"
       "ftware",
       false},
  };
  for (const auto& [setting, expected] : cases) {
    EXPECT_EQ(encoder_setting_is_software(setting), expected) << setting.value_or("(unset)");
  }
}

TEST(VideoEncoderFront, SoftwareOnlyNeverTouchesTheHardware) {
  for (const auto& [prefer, setting] :
       {std::pair<bool, std::optional<std::string>>{false, std::nullopt},
        std::pair<bool, std::optional<std::string>>{true, "SOFTWARE"}}) {
    HwWorld w;
    VideoEncoder encoder(4'000'000, 30, prefer, options_for(w, setting));
    EXPECT_TRUE(encoder.software_only());
    for (int n = 0; n < 3; ++n) {
      auto out = encoder.encode(picture(64, 64), 64, 64);
      ASSERT_TRUE(out) << out.error().chained_text();
      EXPECT_EQ(out->keyframe, n == 0);
    }
    EXPECT_TRUE(w.creates.empty());
    EXPECT_EQ(w.lines, (Lines{"info video is encoded on the processor (OpenH264)"}));
  }
}

TEST(VideoEncoderFront, HardwareTakesEvenSizesAndTheCallersRowLength) {
  HwWorld w;
  VideoEncoder encoder(4'000'000, 30, true, options_for(w));
  const auto px = picture(1921, 1081);
  ASSERT_TRUE(encoder.encode(px, 1921, 1081));
  w.now += 40ms;
  ASSERT_TRUE(encoder.encode(px, 1921, 1081));
  encoder.request_keyframe();
  w.now += 40ms;
  auto third = encoder.encode(px, 1921, 1081);
  ASSERT_TRUE(third);
  EXPECT_TRUE(third->keyframe);
  EXPECT_EQ(w.creates, (Lines{"1920x1080 4000000 30 live=0"}));
  EXPECT_EQ(w.encodes,
            (Lines{"1920x1080 row=7684 t=0 key=true", "1920x1080 row=7684 t=40 key=false",
                   "1920x1080 row=7684 t=80 key=true"}));
  EXPECT_EQ(w.lines, (Lines{"info video is encoded on the graphics card (Fake GPU)"}));
}

TEST(VideoEncoderFront, RateChangesFollowTheTwoSecondAndSixtyPercentRules) {
  struct Case {
    const char* name;
    std::uint32_t bitrate, fps;
    bool remade_at_once;
  };
  const Case cases[] = {
      {"5000000 is not below 4800000", 5'000'000, 60, false},
      {"4800000 is not below 4800000", 4'800'000, 60, false},
      {"a raise waits", 12'000'000, 60, false},
      {"4000000 is below 60%", 4'000'000, 60, true},
      {"a new frame rate", 8'000'000, 20, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HwWorld w;
    VideoEncoder encoder(8'000'000, 60, true, options_for(w));
    const auto px = picture(64, 64);
    ASSERT_TRUE(encoder.encode(px, 64, 64));
    w.now += 1s;
    encoder.set_rate(c.bitrate, c.fps);
    ASSERT_TRUE(encoder.encode(px, 64, 64));
    const std::string remade = fmt::format("64x64 {} {} live=0", c.bitrate, c.fps);
    if (c.remade_at_once) {
      EXPECT_EQ(w.creates, (Lines{"64x64 8000000 60 live=0", remade}));
      EXPECT_EQ(w.encodes.back(), "64x64 row=256 t=1000 key=true");
    } else {
      EXPECT_EQ(w.creates.size(), 1u);
      w.now += 999ms;
      ASSERT_TRUE(encoder.encode(px, 64, 64));
      EXPECT_EQ(w.creates.size(), 1u) << "1.999 s after the change";
      w.now += 1ms;
      ASSERT_TRUE(encoder.encode(px, 64, 64));
      EXPECT_EQ(w.creates, (Lines{"64x64 8000000 60 live=0", remade}));
      EXPECT_EQ(w.encodes.back(), "64x64 row=256 t=2000 key=true");
    }
  }
}

TEST(VideoEncoderFront, AlternatingSizesReuseTheSpare) {
  HwWorld w;
  VideoEncoder encoder(4'000'000, 30, true, options_for(w));
  const auto small = picture(1280, 720);
  const auto large = picture(1920, 1080);
  for (int round = 0; round < 3; ++round) {
    ASSERT_TRUE(encoder.encode(small, 1280, 720));
    ASSERT_TRUE(encoder.encode(large, 1920, 1080));
  }
  EXPECT_EQ(w.creates, (Lines{"1280x720 4000000 30 live=0", "1920x1080 4000000 30 live=1"}));
  EXPECT_EQ(w.live, 2);
  // Every switch installs an encoder and so asks it for a keyframe.
  for (std::size_t i = 0; i < w.encodes.size(); ++i) {
    EXPECT_TRUE(w.encodes[i].ends_with("key=true")) << w.encodes[i];
  }
}

TEST(VideoEncoderFront, AFailedMakeReleasesTheOldSizeAndTriesOnceMore) {
  HwWorld w;
  VideoEncoder encoder(4'000'000, 30, true, options_for(w));
  ASSERT_TRUE(encoder.encode(picture(64, 64), 64, 64));
  w.create_fails = {true, false};
  ASSERT_TRUE(encoder.encode(picture(128, 64), 128, 64));
  EXPECT_EQ(w.creates, (Lines{"64x64 4000000 30 live=0", "128x64 4000000 30 live=1",
                              "128x64 4000000 30 live=0"}));
  EXPECT_FALSE(encoder.software_only());
  EXPECT_EQ(w.live, 1);
  // With no spare left, going back makes the old size again.
  ASSERT_TRUE(encoder.encode(picture(64, 64), 64, 64));
  EXPECT_EQ(w.creates.size(), 4u);
}

TEST(VideoEncoderFront, HardwareFailuresFallBackToTheProcessorForGood) {
  struct Case {
    const char* name;
    std::deque<bool> create_fails;
    bool encode_fails;
    std::uint32_t width, height;
    Lines lines;
    const char* error;  // the software encoder's answer for the same picture, null when it encodes
  };
  const Case cases[] = {
      {"the device fails while encoding",
       {},
       true,
       64,
       64,
       {"warn the graphics card stopped encoding (the device was removed); encoding on the "
        "processor from now on"},
       nullptr},
      {"a tiny picture while the hardware is in use",
       {},
       false,
       1,
       600,
       {"warn the graphics card stopped encoding (frame too small); encoding on the processor "
        "from now on"},
       "frame too small"},
      {"making a second encoder fails twice",
       {false, true, true},
       false,
       128,
       64,
       {"info no hardware video encoder (no room on the card); encoding on the processor"},
       nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HwWorld w;
    w.create_fails = c.create_fails;
    VideoEncoder encoder(4'000'000, 30, true, options_for(w));
    ASSERT_TRUE(encoder.encode(picture(64, 64), 64, 64));
    ASSERT_EQ(w.lines, (Lines{"info video is encoded on the graphics card (Fake GPU)"}));
    w.lines.clear();
    w.encode_fails = c.encode_fails;
    auto out = encoder.encode(picture(c.width, c.height), c.width, c.height);
    if (c.error) {
      ASSERT_FALSE(out);
      EXPECT_EQ(out.error().chained_text(), c.error);
    } else {
      ASSERT_TRUE(out) << out.error().chained_text();
      EXPECT_TRUE(out->keyframe) << "the first processor picture is a keyframe";
    }
    EXPECT_EQ(w.lines, c.lines);
    EXPECT_TRUE(encoder.software_only());
    EXPECT_EQ(w.live, 0) << "both hardware slots are released";
    const auto creates = w.creates.size();
    const auto encodes = w.encodes.size();
    for (int n = 0; n < 3; ++n) {
      auto next = encoder.encode(picture(64, 64), 64, 64);
      ASSERT_TRUE(next);
      if (n == 0 && c.error) {
        EXPECT_TRUE(next->keyframe);
      }
      if (n > 0) {
        EXPECT_FALSE(next->keyframe);
      }
    }
    EXPECT_EQ(w.creates.size(), creates);
    EXPECT_EQ(w.encodes.size(), encodes);
    EXPECT_EQ(w.lines, c.lines) << "nothing more is logged";
  }
}

TEST(VideoEncoderFront, LinuxHasNoHardwareEncoderAndKeyframesOnRequest) {
  VideoEncoderOptions options;
  Lines lines;
  auto sink = [&lines](const char* level) {
    return [&lines, level](std::string_view t) { lines.push_back(fmt::format("{} {}", level, t)); };
  };
  options.log = LogSinks{sink("warn"), sink("info"), {}};
  options.encoder_setting = std::optional<std::string>();
  options.software.threads = 2;
  options.software.slow_threshold = std::chrono::hours(1);
  VideoEncoder encoder(4'000'000, 30, true, std::move(options));
  const auto px = picture(320, 240);
  for (int n = 0; n < 6; ++n) {
    if (n == 4) encoder.request_keyframe();
    auto out = encoder.encode(px, 320, 240);
    ASSERT_TRUE(out) << out.error().chained_text();
    EXPECT_EQ(out->keyframe, n == 0 || n == 4) << n;
  }
  EXPECT_TRUE(encoder.software_only());
  EXPECT_EQ(lines, (Lines{"info no hardware video encoder (no hardware H.264 encoder); encoding on "
                          "the processor",
                          "info video is encoded on the processor (OpenH264)"}));
}

}  // namespace
}  // namespace zk::media
