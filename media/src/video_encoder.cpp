#include "zk/media/video_encoder.hpp"

#include <chrono>
#include <cstdlib>

#include "zk/base/ascii.hpp"

namespace zk::media {
namespace {

void log_line(const LineSink& sink, std::string_view text) {
  if (sink) sink(text);
}

}  // namespace

bool encoder_setting_is_software(std::optional<std::string_view> setting) {
  return setting && base::equals_ignoring_ascii_case(*setting, "software");
}

struct VideoEncoder::State {
  std::shared_ptr<HwEncoderFactory> factory;
  CodecClock clock;
  LogSinks log;
  std::unique_ptr<MfH264Encoder> current;
  std::unique_ptr<MfH264Encoder> spare;
  std::optional<OpenH264Encoder> software;
  std::chrono::steady_clock::time_point start;
  std::chrono::steady_clock::time_point last_hardware_change;
  std::uint32_t bitrate = 0;
  std::uint32_t frame_rate = 0;
  bool software_only = false;
  bool software_had_last = false;  // the previous picture went to the software encoder
  bool hardware_keyframe = true;
  bool announced = false;

  void announce() {
    if (announced) return;
    announced = true;
    const std::string where =
        current ? fmt::format("graphics card ({})", current->name()) : "processor (OpenH264)";
    log_line(log.info, fmt::format("video is encoded on the {}", where));
  }

  bool current_usable(std::uint32_t width, std::uint32_t height) const {
    if (!current || current->width() != width || current->height() != height) return false;
    if (current->bitrate() == bitrate && current->frame_rate() == frame_rate) return true;
    if (clock() - last_hardware_change >= std::chrono::seconds(2)) return false;
    // Within 2 s of the last change only a steep fall of the bitrate or a new frame rate is
    // worth a new encoder. 64-bit, so no bitrate can wrap the product.
    const std::uint64_t sixty_percent = std::uint64_t{current->bitrate()} * 6 / 10;
    return !(bitrate < sixty_percent || current->frame_rate() != frame_rate);
  }

  zk::Status change_hardware(std::uint32_t width, std::uint32_t height) {
    std::unique_ptr<MfH264Encoder> previous = std::move(current);
    if (previous && previous->width() == width && previous->height() == height) previous.reset();
    std::unique_ptr<MfH264Encoder> fresh = std::move(spare);
    if (!fresh || fresh->width() != width || fresh->height() != height) {
      fresh.reset();
      auto made = factory->create(width, height, bitrate, frame_rate);
      if (!made && previous) {
        // Two encoders may not fit at once: drop the old size and try once more.
        previous.reset();
        made = factory->create(width, height, bitrate, frame_rate);
      }
      if (!made) return zk::fail(std::move(made.error()));
      fresh = std::move(*made);
    }
    current = std::move(fresh);
    spare = std::move(previous);
    last_hardware_change = clock();
    hardware_keyframe = true;
    return {};
  }

  zk::Result<EncodedPicture> encode_hardware(std::span<const std::uint8_t> pixels,
                                             std::uint32_t width, std::uint32_t height) {
    const std::uint32_t hw_width = width & ~1u;
    const std::uint32_t hw_height = height & ~1u;
    if (hw_width == 0 || hw_height == 0) return zk::fail(zk::Error::from_text("frame too small"));
    if (!current_usable(hw_width, hw_height)) {
      if (auto status = change_hardware(hw_width, hw_height); !status) {
        return zk::fail(std::move(status.error()));
      }
    }
    const std::uint64_t sample_ms = whole_ms_since(start, clock());
    const bool keyframe = hardware_keyframe;
    hardware_keyframe = false;
    auto picture = current->encode(pixels, std::size_t{width} * 4, sample_ms, keyframe);
    if (picture) announce();
    return picture;
  }

  void give_up_hardware(zk::Error error) {
    const bool was_in_use = current != nullptr;
    current.reset();
    spare.reset();
    software_only = true;
    if (was_in_use) {
      log_line(log.warn,
               fmt::format("the graphics card stopped encoding ({:#}); encoding on the processor "
                           "from now on",
                           error));
    } else {
      log_line(log.info,
               fmt::format("no hardware video encoder ({:#}); encoding on the processor", error));
    }
    software->force_keyframe();
  }
};

VideoEncoder::VideoEncoder(std::uint32_t bitrate, std::uint32_t frame_rate, bool prefer_hardware,
                           VideoEncoderOptions options)
    : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.clock = options.clock ? std::move(options.clock) : system_codec_clock();
  s.log = options.log ? std::move(*options.log) : codec_log_sinks();
  std::optional<std::string> setting;
  if (options.encoder_setting) {
    setting = std::move(*options.encoder_setting);
  } else if (const char* value = std::getenv("ZORVIK_ENCODER")) {
    setting = value;
  }
  s.software_only = !prefer_hardware || encoder_setting_is_software(setting);
  s.factory = options.hardware ? std::move(options.hardware) : system_hw_encoder_factory();
  OpenH264EncoderOptions software = std::move(options.software);
  if (!software.clock) software.clock = s.clock;
  if (!software.log) software.log = s.log;
  s.software.emplace(bitrate, frame_rate, std::move(software));
  s.bitrate = bitrate;
  s.frame_rate = frame_rate;
  s.start = s.clock();
  s.last_hardware_change = s.start;
}

VideoEncoder::~VideoEncoder() = default;
VideoEncoder::VideoEncoder(VideoEncoder&&) noexcept = default;
VideoEncoder& VideoEncoder::operator=(VideoEncoder&&) noexcept = default;

void VideoEncoder::set_rate(std::uint32_t bitrate, std::uint32_t frame_rate) {
  state_->bitrate = bitrate;
  state_->frame_rate = frame_rate;
  state_->software->set_rate(bitrate, frame_rate);
}

void VideoEncoder::request_keyframe() {
  state_->hardware_keyframe = true;
  state_->software->force_keyframe();
}

zk::Result<EncodedPicture> VideoEncoder::encode(std::span<const std::uint8_t> pixels,
                                                std::uint32_t width, std::uint32_t height,
                                                std::optional<RowSpan> changed) {
  State& s = *state_;
  if (!s.software_only) {
    auto picture = s.encode_hardware(pixels, width, height);
    s.software_had_last = false;
    if (picture) return picture;
    s.give_up_hardware(std::move(picture.error()));
  }
  s.announce();
  // The software encoder's kept conversion is of the last picture it saw, not the hardware's.
  auto picture =
      s.software->encode(pixels, width, height, s.software_had_last ? changed : std::nullopt);
  s.software_had_last = true;
  s.hardware_keyframe = false;
  return picture;
}

bool VideoEncoder::software_only() const {
  return state_->software_only;
}

}  // namespace zk::media
