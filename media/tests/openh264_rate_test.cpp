// The software encoder's own rules, seen through a recording stand-in for the library instance.
#include <gtest/gtest.h>
#include <wels/codec_api.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "zk/media/openh264_encoder.hpp"

namespace zk::media {
namespace {

using namespace std::chrono_literals;

struct Recorder {
  std::vector<std::string> calls;
  std::vector<SEncParamExt> initialized;
  int created = 0;
  int destroyed = 0;
  int refuse_create = 0;  // non-zero: create fails with it
  bool refuse_set_option = false;
  bool refuse_slices = false;
  int encode_result = 0;
  std::chrono::nanoseconds encode_takes{0};
  std::chrono::steady_clock::time_point now{};
  std::vector<std::string> lines;

  std::vector<std::string> take_calls() { return std::exchange(calls, {}); }
};

class FakeEncoder final : public ISVCEncoder {
 public:
  explicit FakeEncoder(Recorder& r) : r_(r) {}
  int EXTAPI Initialize(const SEncParamBase*) override { return 1; }
  int EXTAPI InitializeExt(const SEncParamExt* p) override {
    r_.initialized.push_back(*p);
    params_ = *p;
    r_.calls.push_back("InitializeExt");
    first_ = true;
    return 0;
  }
  int EXTAPI GetDefaultParams(SEncParamExt* p) override {
    std::memset(p, 0, sizeof *p);
    p->iNumRefFrame = 7;  // a default the encoder must leave alone
    return 0;
  }
  int EXTAPI Uninitialize() override {
    r_.calls.push_back("Uninitialize");
    return 0;
  }
  int EXTAPI EncodeFrame(const SSourcePicture* pic, SFrameBSInfo* out) override {
    r_.calls.push_back(fmt::format("EncodeFrame {}x{}", pic->iPicWidth, pic->iPicHeight));
    r_.now += r_.encode_takes;
    if (r_.encode_result != 0) return r_.encode_result;
    const bool idr = first_ || forced_;
    first_ = forced_ = false;
    static unsigned char idr_nal[] = {0, 0, 0, 1, 0x65, 0x88};
    static unsigned char p_nal[] = {0, 0, 0, 1, 0x41, 0x9a};
    nal_length_ = 6;
    out->iLayerNum = 1;
    out->sLayerInfo[0].iNalCount = 1;
    out->sLayerInfo[0].pNalLengthInByte = &nal_length_;
    out->sLayerInfo[0].pBsBuf = idr ? idr_nal : p_nal;
    out->eFrameType = idr ? videoFrameTypeIDR : videoFrameTypeP;
    return 0;
  }
  int EXTAPI EncodeParameterSets(SFrameBSInfo*) override { return 0; }
  int EXTAPI ForceIntraFrame(bool idr, int) override {
    r_.calls.push_back("ForceIntraFrame");
    forced_ = idr;
    return 0;
  }
  int EXTAPI SetOption(ENCODER_OPTION option, void* value) override {
    switch (option) {
      case ENCODER_OPTION_BITRATE:
      case ENCODER_OPTION_MAX_BITRATE: {
        auto* info = static_cast<SBitrateInfo*>(value);
        r_.calls.push_back(fmt::format("{} {} {}",
                                       option == ENCODER_OPTION_BITRATE ? "BITRATE" : "MAX",
                                       static_cast<int>(info->iLayer), info->iBitrate));
        return r_.refuse_set_option ? 1 : 0;
      }
      case ENCODER_OPTION_FRAME_RATE:
        r_.calls.push_back(fmt::format("FRAME_RATE {}", *static_cast<float*>(value)));
        return r_.refuse_set_option ? 1 : 0;
      case ENCODER_OPTION_SVC_ENCODE_PARAM_EXT: {
        auto* p = static_cast<SEncParamExt*>(value);
        const auto& slice = p->sSpatialLayers[0].sSliceArgument;
        r_.calls.push_back(fmt::format("SLICES threads {} mode {} count {}", p->iMultipleThreadIdc,
                                       static_cast<int>(slice.uiSliceMode), slice.uiSliceNum));
        return r_.refuse_slices ? 1 : 0;
      }
      case ENCODER_OPTION_TRACE_LEVEL:
        r_.calls.push_back(fmt::format("TRACE {}", *static_cast<int*>(value)));
        return 0;
      case ENCODER_OPTION_DATAFORMAT:
        r_.calls.push_back(fmt::format("DATAFORMAT {}", *static_cast<int*>(value)));
        return 0;
      default:
        return 1;
    }
  }
  int EXTAPI GetOption(ENCODER_OPTION option, void* value) override {
    if (option != ENCODER_OPTION_SVC_ENCODE_PARAM_EXT) return 1;
    *static_cast<SEncParamExt*>(value) = params_;
    return 0;
  }

 private:
  Recorder& r_;
  SEncParamExt params_{};
  bool first_ = true;
  bool forced_ = false;
  int nal_length_ = 0;
};

OpenH264EncoderOptions fake_options(Recorder& r, std::uint16_t threads = 1) {
  OpenH264EncoderOptions options;
  options.threads = threads;
  options.clock = [&r] { return r.now; };
  auto line = [&r](const char* level) {
    return [&r, level](std::string_view text) {
      r.lines.push_back(fmt::format("{} {}", level, text));
    };
  };
  options.log = LogSinks{line("warn"), line("info"), line("debug")};
  options.library = OpenH264Library{
      .create_encoder =
          [&r](ISVCEncoder** out) {
            if (r.refuse_create != 0) return r.refuse_create;
            ++r.created;
            *out = new FakeEncoder(r);
            return 0;
          },
      .destroy_encoder =
          [&r](ISVCEncoder* e) {
            ++r.destroyed;
            delete static_cast<FakeEncoder*>(e);
          },
  };
  return options;
}

std::vector<std::uint8_t> grey(std::uint32_t w, std::uint32_t h) {
  return std::vector<std::uint8_t>(std::size_t{w} * h * 4, 128);
}

using Calls = std::vector<std::string>;

TEST(OpenH264Rate, SetRateOrderKeepsTheMaximumAboveTheTarget) {
  Recorder r;
  {
    OpenH264Encoder encoder(8'000'000, 60, fake_options(r));
    encoder.set_rate(8'000'000, 60);
    ASSERT_TRUE(encoder.encode(grey(64, 64), 64, 64));
    r.take_calls();

    struct Step {
      std::uint32_t bitrate, fps;
      Calls expected;
    };
    const Step steps[] = {
        {1'500'000, 60, {"BITRATE 4 1500000", "MAX 4 3000000", "MAX 0 3000000"}},
        {1'500'000, 60, {}},  // unchanged: no call at all
        {8'000'000, 60, {"MAX 4 16000000", "MAX 0 16000000", "BITRATE 4 8000000"}},
        {8'000'000, 20, {"MAX 4 16000000", "MAX 0 16000000", "BITRATE 4 8000000", "FRAME_RATE 20"}},
        {1'500'000'000, 20, {"MAX 4 2147483647", "MAX 0 2147483647", "BITRATE 4 1500000000"}},
        {4'294'967'295u, 20, {"MAX 4 2147483647", "MAX 0 2147483647", "BITRATE 4 2147483647"}},
    };
    for (const auto& step : steps) {
      encoder.set_rate(step.bitrate, step.fps);
      EXPECT_EQ(r.take_calls(), step.expected) << step.bitrate << " at " << step.fps;
    }
    EXPECT_TRUE(r.lines.empty());
  }
  EXPECT_EQ(r.created, 1);
  EXPECT_EQ(r.destroyed, 1);
}

TEST(OpenH264Rate, WithoutAnInstanceRatesAreOnlyStored) {
  Recorder r;
  OpenH264Encoder encoder(4'000'000, 30, fake_options(r));
  encoder.set_rate(1'000'000, 15);
  EXPECT_EQ(r.created, 0);
  EXPECT_TRUE(r.calls.empty());
  ASSERT_TRUE(encoder.encode(grey(64, 32), 64, 32));
  ASSERT_EQ(r.initialized.size(), 1u);
  EXPECT_EQ(r.initialized[0].iTargetBitrate, 1'000'000);
  EXPECT_EQ(r.initialized[0].fMaxFrameRate, 15.0f);
  EXPECT_EQ(r.initialized[0].uiIntraPeriod, 150u);
}

TEST(OpenH264Rate, RefusedRateRestartsTheInstanceWithAKeyframe) {
  Recorder r;
  OpenH264Encoder encoder(4'000'000, 30, fake_options(r));
  ASSERT_TRUE(encoder.encode(grey(64, 64), 64, 64));
  ASSERT_TRUE(encoder.encode(grey(64, 64), 64, 64));
  r.refuse_set_option = true;
  r.take_calls();
  encoder.set_rate(2'000'000, 30);
  // The first refusal stops the sequence.
  EXPECT_EQ(r.take_calls(), (Calls{"BITRATE 4 2000000", "Uninitialize"}));
  EXPECT_EQ(r.lines, (Calls{"debug openh264 refused new rate settings; restarting the encoder"}));
  EXPECT_FALSE(encoder.has_instance());
  r.refuse_set_option = false;
  auto picture = encoder.encode(grey(64, 64), 64, 64);
  ASSERT_TRUE(picture);
  EXPECT_TRUE(picture->keyframe);
  EXPECT_EQ(r.created, 2);
  EXPECT_EQ(r.initialized.back().iTargetBitrate, 2'000'000);
}

TEST(OpenH264Rate, InstanceSettingsTable) {
  Recorder r;
  OpenH264Encoder encoder(6'000'000, 60, fake_options(r));
  ASSERT_TRUE(encoder.encode(grey(1280, 100), 1280, 100));
  // Without slices the instance is initialised by the encode itself, after the keyframe request;
  // OpenH264 is told to be quiet before it starts.
  EXPECT_EQ(r.take_calls(), (Calls{"ForceIntraFrame", "TRACE 0", "InitializeExt", "TRACE 0",
                                   "DATAFORMAT 23", "EncodeFrame 1280x100"}));
  ASSERT_EQ(r.initialized.size(), 1u);
  const SEncParamExt& p = r.initialized[0];
  EXPECT_EQ(p.iUsageType, SCREEN_CONTENT_REAL_TIME);
  EXPECT_EQ(p.iPicWidth, 1280);
  EXPECT_EQ(p.iPicHeight, 100);
  EXPECT_EQ(p.iTargetBitrate, 6'000'000);
  EXPECT_EQ(p.iRCMode, RC_BITRATE_MODE);
  EXPECT_EQ(p.fMaxFrameRate, 60.0f);
  EXPECT_EQ(p.iTemporalLayerNum, 1);
  EXPECT_EQ(p.iSpatialLayerNum, 1);
  EXPECT_EQ(p.sSpatialLayers[0].iVideoWidth, 1280);
  EXPECT_EQ(p.sSpatialLayers[0].iVideoHeight, 100);
  EXPECT_EQ(p.sSpatialLayers[0].fFrameRate, 60.0f);
  EXPECT_EQ(p.sSpatialLayers[0].iSpatialBitrate, 6'000'000);
  EXPECT_EQ(p.sSpatialLayers[0].iMaxSpatialBitrate, 6'000'000);
  EXPECT_EQ(p.sSpatialLayers[0].sSliceArgument.uiSliceMode, SM_SINGLE_SLICE);
  EXPECT_EQ(p.sSpatialLayers[0].sSliceArgument.uiSliceNum, 1u);
  EXPECT_EQ(p.uiIntraPeriod, 600u);
  EXPECT_EQ(p.iComplexityMode, MEDIUM_COMPLEXITY);
  EXPECT_EQ(p.eSpsPpsIdStrategy, CONSTANT_ID);
  EXPECT_EQ(p.iMultipleThreadIdc, 0);
  EXPECT_EQ(p.iMinQp, 0);
  EXPECT_EQ(p.iMaxQp, 51);
  EXPECT_FALSE(p.bEnableFrameSkip);
  EXPECT_FALSE(p.bEnableLongTermReference);
  EXPECT_EQ(p.iLtrMarkPeriod, 30u);
  EXPECT_EQ(p.iLoopFilterDisableIdc, 0);
  EXPECT_FALSE(p.bEnableDenoise);
  EXPECT_TRUE(p.bEnableBackgroundDetection);
  EXPECT_TRUE(p.bEnableAdaptiveQuant);
  EXPECT_TRUE(p.bEnableSceneChangeDetect);
  EXPECT_EQ(p.iNumRefFrame, 7) << "fields not listed keep the library's defaults";
}

TEST(OpenH264Rate, SlicesOnlyForPicturesTallEnoughForTheThreads) {
  struct Case {
    std::uint32_t height;
    bool refuse;
    Calls first_picture;
    Calls lines;
    std::uint32_t slices;
  };
  const Case cases[] = {
      {100,
       false,
       {"ForceIntraFrame", "TRACE 0", "InitializeExt", "TRACE 0", "DATAFORMAT 23",
        "EncodeFrame 1280x100"},
       {},
       1},
      {720,
       false,
       {"TRACE 0", "InitializeExt", "TRACE 0", "DATAFORMAT 23", "EncodeFrame 1280x720",
        "SLICES threads 4 mode 1 count 4", "ForceIntraFrame", "EncodeFrame 1280x720"},
       {"debug openh264 encodes in 4 slices side by side"},
       4},
      {720,
       true,
       {"TRACE 0", "InitializeExt", "TRACE 0", "DATAFORMAT 23", "EncodeFrame 1280x720",
        "SLICES threads 4 mode 1 count 4", "ForceIntraFrame", "EncodeFrame 1280x720"},
       {"debug openh264 refused 4 slices; one it is"},
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.height << (c.refuse ? " refused" : ""));
    Recorder r;
    r.refuse_slices = c.refuse;
    OpenH264Encoder encoder(4'000'000, 30, fake_options(r, 4));
    auto picture = encoder.encode(grey(1280, c.height), 1280, c.height);
    ASSERT_TRUE(picture);
    EXPECT_TRUE(picture->keyframe);
    EXPECT_EQ(r.take_calls(), c.first_picture);
    EXPECT_EQ(r.lines, c.lines);
    EXPECT_EQ(encoder.slice_count(), c.slices);
    // Later pictures of the instance are encoded once.
    ASSERT_TRUE(encoder.encode(grey(1280, c.height), 1280, c.height));
    EXPECT_EQ(r.take_calls(), (Calls{fmt::format("EncodeFrame 1280x{}", c.height)}));
  }
}

TEST(OpenH264Rate, SlowPicturesSwitchToCameraModeOnce) {
  Recorder r;
  OpenH264Encoder encoder(4'000'000, 30, fake_options(r));
  r.encode_takes = 31ms;
  const auto frame = grey(1025, 769);
  // The instance's first picture does not count, nor does a keyframe.
  ASSERT_TRUE(encoder.encode(frame, 1025, 769));
  for (int n = 0; n < 5; ++n)
    ASSERT_TRUE(encoder.encode(frame, 1025, 769));
  encoder.force_keyframe();
  ASSERT_TRUE(encoder.encode(frame, 1025, 769));
  // Exactly 30 ms is not slow.
  r.encode_takes = 30ms;
  for (int n = 0; n < 3; ++n)
    ASSERT_TRUE(encoder.encode(frame, 1025, 769));
  r.encode_takes = 31ms;
  for (int n = 0; n < 5; ++n)
    ASSERT_TRUE(encoder.encode(frame, 1025, 769));
  EXPECT_FALSE(encoder.fast_mode()) << "10 slow pictures of 13 counted";
  EXPECT_TRUE(r.lines.empty());
  ASSERT_TRUE(encoder.encode(frame, 1025, 769));
  EXPECT_TRUE(encoder.fast_mode());
  EXPECT_EQ(r.lines, (Calls{"info encoding a 1025x769 picture takes over 30 ms on this processor: "
                            "OpenH264 switches to its faster mode"}));
  EXPECT_FALSE(encoder.has_instance());

  auto next = encoder.encode(frame, 1025, 769);
  ASSERT_TRUE(next);
  EXPECT_TRUE(next->keyframe);
  ASSERT_EQ(r.initialized.size(), 2u);
  EXPECT_EQ(r.initialized[1].iUsageType, CAMERA_VIDEO_REAL_TIME);
  EXPECT_EQ(r.initialized[1].iPicWidth, 1024);
  EXPECT_EQ(r.initialized[1].iPicHeight, 768);
  for (int n = 0; n < 30; ++n)
    ASSERT_TRUE(encoder.encode(frame, 1025, 769));
  EXPECT_EQ(r.lines.size(), 1u) << "the change happens once";
}

TEST(OpenH264Rate, LibraryFailuresKeepTheEncoderUsable) {
  Recorder r;
  r.refuse_create = 1;
  OpenH264Encoder encoder(4'000'000, 30, fake_options(r));
  auto made = encoder.encode(grey(64, 64), 64, 64);
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().chained_text(), "openh264 encoder: no encoder instance (code 1)");
  r.refuse_create = 0;
  ASSERT_TRUE(encoder.encode(grey(64, 64), 64, 64));
  r.encode_result = cmInitParaError;
  auto failed = encoder.encode(grey(64, 64), 64, 64);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().chained_text(), "encode: invalid parameters");
  r.encode_result = 0;
  ASSERT_TRUE(encoder.encode(grey(64, 64), 64, 64));
  EXPECT_EQ(r.created, 1) << "the instance is kept after an encode error";
}

}  // namespace
}  // namespace zk::media
