#include "zk/media/openh264_encoder.hpp"

#include <wels/codec_api.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <thread>
#include <utility>
#include <vector>

#include "openh264_status.hpp"
#include "zk/base/error_texts.hpp"
#include "zk/media/openh264_params.hpp"
#include "zk/media/yuv_i420.hpp"

namespace zk::media {

static_assert(ENCODER_OPTION_DATAFORMAT == 0 && ENCODER_OPTION_SVC_ENCODE_PARAM_EXT == 3 &&
              ENCODER_OPTION_FRAME_RATE == 4 && ENCODER_OPTION_BITRATE == 5 &&
              ENCODER_OPTION_MAX_BITRATE == 6 && ENCODER_OPTION_TRACE_LEVEL == 25);
static_assert(videoFormatI420 == 23 && videoFrameTypeIDR == 1 && videoFrameTypeI == 2);
static_assert(SCREEN_CONTENT_REAL_TIME == 1 && CAMERA_VIDEO_REAL_TIME == 0 &&
              RC_BITRATE_MODE == 1 && SPATIAL_LAYER_ALL == 4);

namespace {

constexpr int kMaxInt = std::numeric_limits<int>::max();
constexpr const char* kSizeLimitText =
    "Encoder max resolution 3840x2160 horizontal or 2160x3840 vertical";

int to_int_saturated(std::uint64_t value) {
  return value > static_cast<std::uint64_t>(kMaxInt) ? kMaxInt : static_cast<int>(value);
}

void log_line(const LineSink& sink, std::string_view text) {
  if (sink) sink(text);
}

}  // namespace

OpenH264Library system_openh264_library() {
  return OpenH264Library{
      .create_encoder = [](ISVCEncoder** out) { return WelsCreateSVCEncoder(out); },
      .destroy_encoder = [](ISVCEncoder* encoder) { WelsDestroySVCEncoder(encoder); },
  };
}

std::uint16_t encoder_thread_count(std::optional<std::string_view> setting, unsigned cpu_count) {
  if (setting) {
    std::string_view digits = *setting;
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    std::uint16_t value = 0;
    const char* end = digits.data() + digits.size();
    const bool all_digits =
        !digits.empty() &&
        std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (all_digits) {
      auto [ptr, ec] = std::from_chars(digits.data(), end, value);
      if (ec == std::errc{} && ptr == end) {
        return std::clamp<std::uint16_t>(value, 1, 8);
      }
    }
  }
  return static_cast<std::uint16_t>(std::clamp(cpu_count, 1u, 4u));
}

std::uint16_t encoder_thread_count_from_environment() {
  const char* value = std::getenv("ZORVIK_ENCODER_THREADS");
  return encoder_thread_count(value ? std::optional<std::string_view>(value) : std::nullopt,
                              std::thread::hardware_concurrency());
}

struct OpenH264Encoder::State {
  OpenH264Library library;
  CodecClock clock;
  LogSinks log;
  std::chrono::nanoseconds slow_threshold;
  std::uint16_t threads = 1;

  std::uint32_t bitrate = 0;
  std::uint32_t frame_rate = 0;
  bool fast_mode = false;
  bool force_keyframe = true;
  bool slice_step_done = false;
  bool sliced = false;
  std::uint32_t slow_history = 0;
  std::chrono::steady_clock::time_point start;

  ISVCEncoder* instance = nullptr;
  bool initialized = false;
  std::uint32_t configured_width = 0;
  std::uint32_t configured_height = 0;

  // The conversion of the last picture, kept so that the next one converts only its changes.
  I420Picture i420;
  bool kept_valid = false;
  SFrameBSInfo output{};

  ~State() { release_instance(); }

  void release_instance() {
    if (instance == nullptr) return;
    instance->Uninitialize();
    library.destroy_encoder(instance);
    instance = nullptr;
    initialized = false;
    sliced = false;
  }

  zk::Status make_instance(std::uint32_t width, std::uint32_t height) {
    ISVCEncoder* fresh = nullptr;
    const int rc = library.create_encoder(&fresh);
    if (rc != 0 || fresh == nullptr) {
      // With the C++ interface every method exists once the instance does; only its absence
      // is left to check.
      return zk::fail(zk::errors::openh264_encoder_failed(
          rc != 0 ? fmt::format("no encoder instance (code {})", rc)
                  : std::string("no encoder instance")));
    }
    release_instance();
    instance = fresh;
    configured_width = width;
    configured_height = height;
    force_keyframe = true;
    slice_step_done = false;
    return {};
  }

  zk::Status initialize() {
    const std::uint32_t long_side = std::max(configured_width, configured_height);
    const std::uint32_t short_side = std::min(configured_width, configured_height);
    if (long_side > kEncoderMaxLongSide || short_side > kEncoderMaxShortSide) {
      return zk::fail(zk::errors::encode_failed(kSizeLimitText));
    }
    // OpenH264 writes its own parameter warnings to standard error while it starts (features it
    // turns off for screen content, say); quiet before they come, then set again as it began.
    int quiet = WELS_LOG_QUIET;
    instance->SetOption(ENCODER_OPTION_TRACE_LEVEL, &quiet);
    SEncParamExt params;
    std::memset(&params, 0, sizeof params);
    if (int rc = instance->GetDefaultParams(&params); rc != 0) {
      return zk::fail(zk::errors::encode_failed(openh264_result_text(rc)));
    }
    fill_encoder_params(params, configured_width, configured_height, bitrate, frame_rate,
                        fast_mode);
    if (int rc = instance->InitializeExt(&params); rc != 0) {
      return zk::fail(zk::errors::encode_failed(openh264_result_text(rc)));
    }
    int trace = 0;
    instance->SetOption(ENCODER_OPTION_TRACE_LEVEL, &trace);
    int format = videoFormatI420;
    instance->SetOption(ENCODER_OPTION_DATAFORMAT, &format);
    initialized = true;
    return {};
  }

  zk::Status encode_frame(long long timestamp) {
    if (!initialized) {
      if (auto status = initialize(); !status) return status;
    }
    SSourcePicture picture;
    std::memset(&picture, 0, sizeof picture);
    picture.iColorFormat = videoFormatI420;
    picture.iStride[0] = static_cast<int>(i420.width);
    picture.iStride[1] = static_cast<int>(i420.width / 2);
    picture.iStride[2] = static_cast<int>(i420.width / 2);
    picture.pData[0] = i420.y();
    picture.pData[1] = i420.u();
    picture.pData[2] = i420.v();
    picture.iPicWidth = static_cast<int>(i420.width);
    picture.iPicHeight = static_cast<int>(i420.height);
    picture.uiTimeStamp = timestamp;
    std::memset(&output, 0, sizeof output);
    if (int rc = instance->EncodeFrame(&picture, &output); rc != 0) {
      return zk::fail(zk::errors::encode_failed(openh264_result_text(rc)));
    }
    return {};
  }

  void slice_step(long long timestamp, zk::Status& failure) {
    slice_step_done = true;
    if (threads < 2 || configured_height < 32u * threads) return;
    // This first encode only initialises the instance; its output is not used.
    if (auto status = encode_frame(timestamp); !status) {
      failure = std::move(status);
      return;
    }
    SEncParamExt params;
    std::memset(&params, 0, sizeof params);
    bool ok = instance->GetOption(ENCODER_OPTION_SVC_ENCODE_PARAM_EXT, &params) == 0;
    if (ok) {
      set_encoder_slices(params, threads);
      ok = instance->SetOption(ENCODER_OPTION_SVC_ENCODE_PARAM_EXT, &params) == 0;
    }
    sliced = ok;
    log_line(log.debug, ok ? fmt::format("openh264 encodes in {} slices side by side", threads)
                           : fmt::format("openh264 refused {} slices; one it is", threads));
  }

  EncodedPicture collect() const {
    EncodedPicture picture;
    const int layers = std::clamp(output.iLayerNum, 0, MAX_LAYER_NUM_OF_FRAME);
    std::size_t total = 0;
    for (int i = 0; i < layers; ++i) {
      const SLayerBSInfo& layer = output.sLayerInfo[i];
      for (int n = 0; n < layer.iNalCount; ++n)
        total += layer.pNalLengthInByte[n];
    }
    picture.data.reserve(total);
    for (int i = 0; i < layers; ++i) {
      const SLayerBSInfo& layer = output.sLayerInfo[i];
      std::size_t bytes = 0;
      for (int n = 0; n < layer.iNalCount; ++n)
        bytes += layer.pNalLengthInByte[n];
      picture.data.insert(picture.data.end(), layer.pBsBuf, layer.pBsBuf + bytes);
    }
    picture.keyframe =
        output.eFrameType == videoFrameTypeIDR || output.eFrameType == videoFrameTypeI;
    return picture;
  }

  bool set_option(ENCODER_OPTION option, void* value) {
    return instance->SetOption(option, value) == 0;
  }
};

void fill_encoder_params(SEncParamExt& params, std::uint32_t width, std::uint32_t height,
                         std::uint32_t bitrate, std::uint32_t frame_rate, bool fast_mode) {
  const int target = to_int_saturated(bitrate);
  const float fps = static_cast<float>(frame_rate);
  params.iUsageType = fast_mode ? CAMERA_VIDEO_REAL_TIME : SCREEN_CONTENT_REAL_TIME;
  params.iPicWidth = static_cast<int>(width);
  params.iPicHeight = static_cast<int>(height);
  params.iTargetBitrate = target;
  params.iRCMode = RC_BITRATE_MODE;
  params.fMaxFrameRate = fps;
  params.iTemporalLayerNum = 1;
  params.iSpatialLayerNum = 1;
  SSpatialLayerConfig& layer = params.sSpatialLayers[0];
  layer.iVideoWidth = params.iPicWidth;
  layer.iVideoHeight = params.iPicHeight;
  layer.fFrameRate = fps;
  layer.iSpatialBitrate = target;
  layer.iMaxSpatialBitrate = target;
  layer.sSliceArgument.uiSliceMode = SM_SINGLE_SLICE;
  layer.sSliceArgument.uiSliceNum = 1;
  params.uiIntraPeriod = frame_rate * 10;
  params.iComplexityMode = MEDIUM_COMPLEXITY;
  params.eSpsPpsIdStrategy = CONSTANT_ID;
  params.iMultipleThreadIdc = 0;
  params.iMinQp = 0;
  params.iMaxQp = 51;
  params.bEnableFrameSkip = false;
  params.bEnableLongTermReference = false;
  params.iLtrMarkPeriod = 30;
  params.iLoopFilterDisableIdc = 0;
  params.bEnableDenoise = false;
  params.bEnableBackgroundDetection = true;
  params.bEnableAdaptiveQuant = true;
  params.bEnableSceneChangeDetect = true;
}

void set_encoder_slices(SEncParamExt& params, std::uint16_t threads) {
  params.iMultipleThreadIdc = threads;
  params.sSpatialLayers[0].sSliceArgument.uiSliceMode = SM_FIXEDSLCNUM_SLICE;
  params.sSpatialLayers[0].sSliceArgument.uiSliceNum = threads;
}

OpenH264Encoder::OpenH264Encoder(std::uint32_t bitrate, std::uint32_t frame_rate,
                                 OpenH264EncoderOptions options)
    : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.library = options.library ? std::move(*options.library) : system_openh264_library();
  s.clock = options.clock ? std::move(options.clock) : system_codec_clock();
  s.log = options.log ? std::move(*options.log) : codec_log_sinks();
  s.slow_threshold = options.slow_threshold;
  s.threads = options.threads ? std::clamp<std::uint16_t>(*options.threads, 1, 8)
                              : encoder_thread_count_from_environment();
  s.bitrate = bitrate;
  s.frame_rate = frame_rate;
  s.start = s.clock();
}

OpenH264Encoder::~OpenH264Encoder() = default;
OpenH264Encoder::OpenH264Encoder(OpenH264Encoder&&) noexcept = default;
OpenH264Encoder& OpenH264Encoder::operator=(OpenH264Encoder&&) noexcept = default;

void OpenH264Encoder::set_rate(std::uint32_t bitrate, std::uint32_t frame_rate) {
  State& s = *state_;
  if (bitrate == s.bitrate && frame_rate == s.frame_rate) return;
  const std::uint32_t old_bitrate = s.bitrate;
  const std::uint32_t old_frame_rate = s.frame_rate;
  s.bitrate = bitrate;
  s.frame_rate = frame_rate;
  // An instance not yet initialised takes the stored values when it is.
  if (s.instance == nullptr || !s.initialized) return;

  const int target = to_int_saturated(bitrate);
  const int maximum = to_int_saturated(std::uint64_t{bitrate} * 2);
  SBitrateInfo target_all{SPATIAL_LAYER_ALL, target};
  SBitrateInfo max_all{SPATIAL_LAYER_ALL, maximum};
  SBitrateInfo max_first{SPATIAL_LAYER_0, maximum};
  // The maximum must never fall below the target on the way.
  bool ok;
  if (bitrate < old_bitrate) {
    ok = s.set_option(ENCODER_OPTION_BITRATE, &target_all) &&
         s.set_option(ENCODER_OPTION_MAX_BITRATE, &max_all) &&
         s.set_option(ENCODER_OPTION_MAX_BITRATE, &max_first);
  } else {
    ok = s.set_option(ENCODER_OPTION_MAX_BITRATE, &max_all) &&
         s.set_option(ENCODER_OPTION_MAX_BITRATE, &max_first) &&
         s.set_option(ENCODER_OPTION_BITRATE, &target_all);
  }
  if (ok && frame_rate != old_frame_rate) {
    float fps = static_cast<float>(frame_rate);
    ok = s.set_option(ENCODER_OPTION_FRAME_RATE, &fps);
  }
  if (!ok) {
    log_line(s.log.debug, "openh264 refused new rate settings; restarting the encoder");
    s.release_instance();
  }
}

void OpenH264Encoder::force_keyframe() {
  state_->force_keyframe = true;
}

zk::Result<EncodedPicture> OpenH264Encoder::encode(std::span<const std::uint8_t> pixels,
                                                   std::uint32_t width, std::uint32_t height,
                                                   std::optional<RowSpan> changed) {
  State& s = *state_;
  const auto began = s.clock();
  // The kept conversion serves only the picture right after the one it was made from.
  const bool kept = std::exchange(s.kept_valid, false) && changed;
  if (width < 2 || height < 2) return zk::fail(zk::Error::from_text("frame too small"));
  if (pixels.size() < std::uint64_t{width} * height * 4) {
    return zk::fail(zk::Error::format("the picture holds {} bytes, fewer than {}x{}x4",
                                      pixels.size(), width, height));
  }
  const std::uint32_t even_width = width & ~1u;
  const std::uint32_t even_height = height & ~1u;
  const std::size_t stride = std::size_t{width} * 4;

  const bool existed = s.instance != nullptr && s.configured_width == even_width &&
                       s.configured_height == even_height;
  if (!existed) {
    if (auto status = s.make_instance(even_width, even_height); !status) {
      return zk::fail(std::move(status.error()));
    }
  }
  const bool slices_settled = s.slice_step_done;

  if (kept && s.i420.width == even_width && s.i420.height == even_height) {
    rgba_rows_to_i420(pixels, stride, even_width, even_height, *changed, s.i420);
  } else {
    rgba_to_i420(pixels, stride, even_width, even_height, s.i420);
  }
  s.kept_valid = true;
  const auto converted = std::chrono::steady_clock::now();
  const auto timestamp = static_cast<long long>(whole_ms_since(s.start, began));

  if (!s.slice_step_done) {
    zk::Status failure;
    s.slice_step(timestamp, failure);
    if (!failure) return zk::fail(std::move(failure.error()));
  }
  if (s.force_keyframe) {
    s.instance->ForceIntraFrame(true);
    s.force_keyframe = false;
  }
  if (auto status = s.encode_frame(timestamp); !status) return zk::fail(std::move(status.error()));
  EncodedPicture picture = s.collect();
  picture.converted = converted;

  if (!s.fast_mode && existed && slices_settled && !picture.keyframe) {
    const bool slow = s.clock() - began > s.slow_threshold;
    s.slow_history = ((s.slow_history * 2) & 0xFFFFEu) | (slow ? 1u : 0u);
    if (std::popcount(s.slow_history) >= 11) {
      log_line(
          s.log.info,
          fmt::format(
              "encoding a {}x{} picture takes over {} ms on this processor: "
              "OpenH264 switches to its faster mode",
              width, height,
              std::chrono::duration_cast<std::chrono::milliseconds>(s.slow_threshold).count()));
      s.fast_mode = true;
      s.release_instance();
    }
  }
  return picture;
}

bool OpenH264Encoder::fast_mode() const {
  return state_->fast_mode;
}
bool OpenH264Encoder::has_instance() const {
  return state_->instance != nullptr;
}
std::uint16_t OpenH264Encoder::thread_count() const {
  return state_->threads;
}
std::uint32_t OpenH264Encoder::slice_count() const {
  return state_->sliced ? state_->threads : 1;
}

}  // namespace zk::media
