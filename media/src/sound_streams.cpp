#include <fmt/format.h>

#include <utility>
#include <variant>

#include "zk/base/error_texts.hpp"
#include "zk/base/log.hpp"
#include "zk/media/sound_devices.hpp"

namespace zk::media {
namespace {

constexpr std::string_view kTarget = "zk_media::audio";

// Runs on the layer's capture thread: converts and offers, never waits.
void on_capture_data(base::Sender<SampleChunk>& sender, const CapturedSamples& buffer) {
  std::visit(
      [&](auto samples) {
        SampleChunk chunk(samples.size());
        for (std::size_t i = 0; i < samples.size(); ++i)
          chunk[i] = sample_to_float(samples[i]);
        (void)sender.try_push(std::move(chunk));
      },
      buffer);
}

}  // namespace

Result<LoopbackCapture> open_loopback_capture(AudioLayer& layer, base::Sender<SampleChunk> sender) {
  std::unique_ptr<AudioDevice> device = layer.default_output_device();
  if (!device) return fail(Error::from_text("no default sound output"));
  auto description = device->description();
  const std::string name = description ? *description : "?";
  const std::string context = errors::sound_device_context(&name);

  if (!device->supports_output())
    return fail(Error::from_text("Device does not support output").context(context));
  auto config = add_context(device->default_output_config(), context);
  if (!config) return fail(std::move(config.error()));

  const StreamConfig stream_config{config->channels, config->sample_rate};
  log::debug(kTarget, "recording the sound of {}: {}, {}", name, stream_config_text(stream_config),
             sample_format_name(config->format));
  if (!is_served_format(config->format))
    return fail(Error::format("unsupported sample format {}", sample_format_name(config->format)));

  auto stream = device->build_loopback_input(
      stream_config, config->format,
      [sender = std::move(sender)](const CapturedSamples& buffer) mutable {
        on_capture_data(sender, buffer);
      },
      [](const Error& e) { log::warn(kTarget, "sound capture: {}", e); });
  if (!stream) return fail(std::move(stream.error()));
  if (auto played = (*stream)->play(); !played) return fail(std::move(played.error()));
  return LoopbackCapture{std::move(*stream), config->sample_rate, config->channels, name};
}

Result<LoopbackCapture> open_loopback_capture(base::Sender<SampleChunk> sender) {
  return open_loopback_capture(*system_audio_layer(), std::move(sender));
}

Result<PlaybackStream> open_playback_stream(AudioLayer& layer, std::chrono::milliseconds latency) {
  std::unique_ptr<AudioDevice> device = layer.default_output_device();
  if (!device) return fail(Error::from_text("no sound output"));
  auto description = device->description();
  std::string name = description ? *description : "?";
  if (!device->supports_output()) return fail(Error::from_text("Device does not support output"));
  auto config = device->default_output_config();
  if (!config) return fail(std::move(config.error()));
  if (!is_served_format(config->format))
    return fail(Error::format("unsupported sample format {}", sample_format_name(config->format)));

  auto queue = std::make_shared<PlayoutQueue>(config->sample_rate, config->channels);
  auto stream = device->build_output(
      StreamConfig{config->channels, config->sample_rate, latency}, config->format,
      [queue](const PlaybackSamples& out) { queue->render(out); },
      [](const Error& e) { log::warn(kTarget, "sound playback: {}", e); });
  if (!stream) return fail(std::move(stream.error()));
  if (auto played = (*stream)->play(); !played) return fail(std::move(played.error()));
  return PlaybackStream{std::move(*stream), config->channels, config->sample_rate, std::move(queue),
                        std::move(name)};
}

std::string stream_config_text(const StreamConfig& config) {
  return fmt::format("StreamConfig {{ channels: {}, sample_rate: {}, buffer_size: Default }}",
                     config.channels, config.sample_rate);
}

}  // namespace zk::media
