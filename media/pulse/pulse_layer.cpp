#include <pulse/pulseaudio.h>

#include <cstring>
#include <utility>

#include "pulse_loop.hpp"
#include "zk/base/log.hpp"
#include "zk/media/pulse_audio.hpp"

namespace zk::media {
namespace pulse {
namespace {

constexpr std::string_view kTarget = "zk_media::audio";
// Capture hands over a chunk about every 15 ms; playback keeps about 30 ms at the server.
constexpr pa_usec_t kCaptureFragmentUsec = 15 * PA_USEC_PER_MSEC;
constexpr pa_usec_t kPlaybackLatencyUsec = 30 * PA_USEC_PER_MSEC;
constexpr pa_usec_t kPlaybackRequestUsec = 10 * PA_USEC_PER_MSEC;

// What the server says about its default sink.
struct SinkFacts {
  Loop* loop = nullptr;  // woken by the answers
  std::string name;
  std::string description;
  std::string monitor;
  pa_sample_spec spec{};
  bool found = false;
};

Result<SampleFormat> from_pulse(pa_sample_format_t format) {
  switch (format) {
    case PA_SAMPLE_S16LE:
      return SampleFormat::I16;
    case PA_SAMPLE_S32LE:
      return SampleFormat::I32;
    case PA_SAMPLE_FLOAT32LE:
      return SampleFormat::F32;
    case PA_SAMPLE_U8:
      return SampleFormat::U8;
    case PA_SAMPLE_S24LE:
    case PA_SAMPLE_S24_32LE:
      return SampleFormat::I24;
    default:
      return fail(
          Error::format("unsupported sample format {}", pa_sample_format_to_string(format)));
  }
}

Result<pa_sample_format_t> to_pulse(SampleFormat format) {
  switch (format) {
    case SampleFormat::I16:
      return PA_SAMPLE_S16LE;
    case SampleFormat::I32:
      return PA_SAMPLE_S32LE;
    case SampleFormat::F32:
      return PA_SAMPLE_FLOAT32LE;
    default:
      return fail(Error::format("unsupported sample format {}", sample_format_name(format)));
  }
}

class Stream final : public AudioStream {
 public:
  enum class Kind { kCapture, kPlayback };

  static Result<std::unique_ptr<Stream>> open(const std::optional<std::string>& server, Kind kind,
                                              const std::string& device, pa_sample_spec spec,
                                              SampleFormat format, CaptureCallback on_capture,
                                              PlaybackCallback on_playback,
                                              StreamErrorCallback on_error,
                                              pa_usec_t playback_latency = kPlaybackLatencyUsec) {
    auto loop = Loop::connect(server);
    if (!loop) return fail(std::move(loop.error()));
    std::unique_ptr<Stream> self(new Stream(std::move(*loop), kind, spec, format,
                                            std::move(on_capture), std::move(on_playback),
                                            std::move(on_error)));
    self->playback_latency_ = playback_latency;
    if (auto connected = self->connect(device); !connected)
      return fail(std::move(connected.error()));
    return self;
  }

  ~Stream() override {
    if (stream_ != nullptr) {
      Loop::Lock lock(*loop_);
      pa_stream_set_state_callback(stream_, nullptr, nullptr);
      pa_stream_set_read_callback(stream_, nullptr, nullptr);
      pa_stream_set_write_callback(stream_, nullptr, nullptr);
      pa_stream_disconnect(stream_);
      pa_stream_unref(stream_);
    }
    // The loop's destructor then ends the event thread: no callback runs after this.
  }

  Status play() override {
    Loop::Lock lock(*loop_);
    if (pa_stream_get_state(stream_) != PA_STREAM_READY)
      return fail(Error::from_text(loop_->error_text()).context("Stream command channel closed"));
    playing_ = true;
    return {};
  }

 private:
  Stream(std::unique_ptr<Loop> loop, Kind kind, pa_sample_spec spec, SampleFormat format,
         CaptureCallback on_capture, PlaybackCallback on_playback, StreamErrorCallback on_error)
      : loop_(std::move(loop)),
        kind_(kind),
        spec_(spec),
        format_(format),
        on_capture_(std::move(on_capture)),
        on_playback_(std::move(on_playback)),
        on_error_(std::move(on_error)) {}

  Status connect(const std::string& device) {
    Loop::Lock lock(*loop_);
    const char* name =
        kind_ == Kind::kCapture ? "Zorvik Support sound capture" : "Zorvik Support remote sound";
    stream_ = pa_stream_new(loop_->context(), name, &spec_, nullptr);
    if (stream_ == nullptr) return fail(Error::from_text(loop_->error_text()));
    pa_stream_set_state_callback(stream_, on_state, this);
    pa_buffer_attr attr;
    std::memset(&attr, 0xff, sizeof attr);  // every field "server's choice" unless set below
    // Not started corked: a null sink would then keep its long latency until its current
    // block ends (about 2 s). Until play() the callbacks drop what they capture and play silence.
    const auto flags = PA_STREAM_ADJUST_LATENCY;
    int rc = 0;
    if (kind_ == Kind::kCapture) {
      pa_stream_set_read_callback(stream_, on_read, this);
      attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(kCaptureFragmentUsec, &spec_));
      rc = pa_stream_connect_record(stream_, device.c_str(), &attr, flags);
    } else {
      pa_stream_set_write_callback(stream_, on_write, this);
      attr.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(playback_latency_, &spec_));
      attr.minreq = static_cast<std::uint32_t>(pa_usec_to_bytes(kPlaybackRequestUsec, &spec_));
      rc = pa_stream_connect_playback(stream_, device.c_str(), &attr, flags, nullptr, nullptr);
    }
    if (rc < 0) return fail(Error::from_text(loop_->error_text()));
    const bool ready = loop_->wait([&] {
      return !PA_STREAM_IS_GOOD(pa_stream_get_state(stream_)) ||
             pa_stream_get_state(stream_) == PA_STREAM_READY;
    });
    if (!ready || pa_stream_get_state(stream_) != PA_STREAM_READY)
      return fail(Error::from_text(loop_->error_text()));
    ready_ = true;
    return {};
  }

  static void on_state(pa_stream* stream, void* p) {
    auto* self = static_cast<Stream*>(p);
    self->loop_->signal();
    if (self->ready_ && pa_stream_get_state(stream) == PA_STREAM_FAILED && self->on_error_) {
      self->ready_ = false;
      self->on_error_(Error::from_text(self->loop_->error_text()));
    }
  }

  template <class T>
  static std::span<const T> typed(const void* data, std::size_t bytes) {
    return {static_cast<const T*>(data), bytes / sizeof(T)};
  }
  template <class T>
  static std::span<T> typed(void* data, std::size_t bytes) {
    return {static_cast<T*>(data), bytes / sizeof(T)};
  }

  static void on_read(pa_stream* stream, std::size_t, void* p) {
    auto* self = static_cast<Stream*>(p);
    const void* data = nullptr;
    std::size_t bytes = 0;
    while (pa_stream_peek(stream, &data, &bytes) == 0 && bytes > 0) {
      if (data != nullptr && self->playing_) self->deliver(data, bytes);  // null: a hole
      pa_stream_drop(stream);
    }
  }

  void deliver(const void* data, std::size_t bytes) {
    switch (format_) {
      case SampleFormat::I16:
        on_capture_(CapturedSamples{typed<std::int16_t>(data, bytes)});
        break;
      case SampleFormat::I32:
        on_capture_(CapturedSamples{typed<std::int32_t>(data, bytes)});
        break;
      default:
        on_capture_(CapturedSamples{typed<float>(data, bytes)});
        break;
    }
  }

  static void on_write(pa_stream* stream, std::size_t wanted, void* p) {
    auto* self = static_cast<Stream*>(p);
    void* data = nullptr;
    std::size_t bytes = wanted;
    if (pa_stream_begin_write(stream, &data, &bytes) < 0 || data == nullptr) return;
    bytes -= bytes % pa_frame_size(&self->spec_);
    if (bytes == 0) {
      pa_stream_cancel_write(stream);
      return;
    }
    if (!self->playing_) {
      std::memset(data, 0, bytes);  // silence in every format PulseAudio is given
      pa_stream_write(stream, data, bytes, nullptr, 0, PA_SEEK_RELATIVE);
      return;
    }
    switch (self->format_) {
      case SampleFormat::I16:
        self->on_playback_(PlaybackSamples{typed<std::int16_t>(data, bytes)});
        break;
      case SampleFormat::I32:
        self->on_playback_(PlaybackSamples{typed<std::int32_t>(data, bytes)});
        break;
      default:
        self->on_playback_(PlaybackSamples{typed<float>(data, bytes)});
        break;
    }
    pa_stream_write(stream, data, bytes, nullptr, 0, PA_SEEK_RELATIVE);
  }

  std::unique_ptr<Loop> loop_;
  Kind kind_;
  pa_sample_spec spec_;
  SampleFormat format_;
  CaptureCallback on_capture_;
  PlaybackCallback on_playback_;
  StreamErrorCallback on_error_;
  pa_stream* stream_ = nullptr;
  pa_usec_t playback_latency_ = kPlaybackLatencyUsec;
  bool ready_ = false;
  bool playing_ = false;  // set by play(); read on the event thread under the loop's lock
};

class Device final : public AudioDevice {
 public:
  Device(std::optional<std::string> server, SinkFacts sink)
      : server_(std::move(server)), sink_(std::move(sink)) {}

  Result<std::string> description() override {
    if (sink_.description.empty()) return fail(Error::from_text("the sink has no description"));
    return sink_.description;
  }
  bool supports_output() override { return true; }  // a sink always plays
  Result<DeviceConfig> default_output_config() override {
    auto format = from_pulse(sink_.spec.format);
    if (!format) return fail(std::move(format.error()));
    return DeviceConfig{sink_.spec.channels, sink_.spec.rate, *format};
  }

  Result<std::unique_ptr<AudioStream>> build_loopback_input(const StreamConfig& config,
                                                            SampleFormat format,
                                                            CaptureCallback on_data,
                                                            StreamErrorCallback on_error) override {
    auto spec = stream_spec(config, format);
    if (!spec) return fail(std::move(spec.error()));
    auto stream = Stream::open(server_, Stream::Kind::kCapture, sink_.monitor, *spec, format,
                               std::move(on_data), nullptr, std::move(on_error));
    if (!stream) return fail(std::move(stream.error()));
    return std::unique_ptr<AudioStream>(std::move(*stream));
  }

  Result<std::unique_ptr<AudioStream>> build_output(const StreamConfig& config, SampleFormat format,
                                                    PlaybackCallback on_data,
                                                    StreamErrorCallback on_error) override {
    auto spec = stream_spec(config, format);
    if (!spec) return fail(std::move(spec.error()));
    const pa_usec_t latency =
        config.latency.count() > 0
            ? static_cast<pa_usec_t>(config.latency.count()) * PA_USEC_PER_MSEC
            : kPlaybackLatencyUsec;
    auto stream = Stream::open(server_, Stream::Kind::kPlayback, sink_.name, *spec, format, nullptr,
                               std::move(on_data), std::move(on_error), latency);
    if (!stream) return fail(std::move(stream.error()));
    return std::unique_ptr<AudioStream>(std::move(*stream));
  }

 private:
  static Result<pa_sample_spec> stream_spec(const StreamConfig& config, SampleFormat format) {
    auto pulse_format = to_pulse(format);
    if (!pulse_format) return fail(std::move(pulse_format.error()));
    pa_sample_spec spec{*pulse_format, config.sample_rate,
                        static_cast<std::uint8_t>(config.channels)};
    if (pa_sample_spec_valid(&spec) == 0)
      return fail(Error::format("the sound server cannot take {} channels at {} Hz",
                                config.channels, config.sample_rate));
    return spec;
  }

  std::optional<std::string> server_;
  SinkFacts sink_;
};

void on_server_info(pa_context*, const pa_server_info* info, void* p) {
  auto* facts = static_cast<SinkFacts*>(p);
  if (info != nullptr && info->default_sink_name != nullptr) facts->name = info->default_sink_name;
  facts->loop->signal();
}

void on_sink_info(pa_context*, const pa_sink_info* info, int eol, void* p) {
  auto* facts = static_cast<SinkFacts*>(p);
  facts->loop->signal();
  if (eol != 0 || info == nullptr || facts->found) return;
  facts->found = true;
  facts->name = info->name != nullptr ? info->name : facts->name;
  facts->description = info->description != nullptr ? info->description : "";
  facts->monitor = info->monitor_source_name != nullptr ? info->monitor_source_name : "";
  facts->spec = info->sample_spec;
}

class Layer final : public AudioLayer {
 public:
  explicit Layer(std::optional<std::string> server) : server_(std::move(server)) {}

  std::unique_ptr<AudioDevice> default_output_device() override {
    auto loop = Loop::connect(server_);
    if (!loop) {
      log::debug(kTarget, "no sound server: {}", loop.error());
      return nullptr;
    }
    SinkFacts facts;
    facts.loop = loop->get();
    {
      Loop::Lock lock(**loop);
      pa_context* context = (*loop)->context();
      if (!finish(**loop, pa_context_get_server_info(context, on_server_info, &facts)) ||
          facts.name.empty())
        return nullptr;
      const std::string name = facts.name;
      if (!finish(**loop,
                  pa_context_get_sink_info_by_name(context, name.c_str(), on_sink_info, &facts)) ||
          !facts.found)
        return nullptr;
    }
    facts.loop = nullptr;
    return std::make_unique<Device>(server_, std::move(facts));
  }

 private:
  std::optional<std::string> server_;
};

}  // namespace
}  // namespace pulse

std::shared_ptr<AudioLayer> pulse_audio_layer(std::optional<std::string> server) {
  return std::make_shared<pulse::Layer>(std::move(server));
}

std::shared_ptr<AudioLayer> system_audio_layer() {
  // Never destroyed: a chime's detached worker may still open an output while the process exits.
  static const auto* const layer = new std::shared_ptr<AudioLayer>(pulse_audio_layer());
  return *layer;
}

}  // namespace zk::media
