// The body of "zorvik-audio-in": capture, conversion to the codec's format, the silence gate,
// the live bitrate and the numbered packets.
#include <cmath>
#include <vector>

#include <fmt/format.h>

#include "audio_worker.hpp"
#include "zk/base/error_texts.hpp"
#include "zk/base/log.hpp"
#include "zk/media/resampler.hpp"
#include "zk/media/sound_devices.hpp"
#include "zk/media/thread_priority.hpp"
#include "zorvik/host/audio/sound_sharing.hpp"

namespace zorvik::host::audio {

namespace tc = zk::proto::to_controller;

// Sound stops queueing at half the session's cap: sound alone never fills the queue to the point
// where the session stops reading the controller, so a "sound off" from a slow controller is
// still read.
constexpr std::size_t kSoundBacklog = kMessageQueueCap / 2;
using zk::media::kCodecFrameFloats;

bool frame_is_silent(std::span<const float> frame) {
  for (float sample : frame) {
    // NaN compares false, so it counts as silent.
    if (std::fabs(sample) > kSilenceLevel) return false;
  }
  return true;
}

bool SilenceGate::admit(std::span<const float> frame) {
  if (!frame_is_silent(frame)) {
    silent_ = 0;
    return true;
  }
  if (silent_ < UINT32_MAX) ++silent_;
  return silent_ <= kSilentFramesSent;
}

namespace {

void apply_bitrate(WorkerContext& context) {
  const std::uint32_t wanted = context.bitrate->load();
  if (wanted == context.current_bitrate) return;
  if (auto set = context.encoder.set_bitrate(wanted)) {
    zk::log::info(kLogTarget, "remote audio now at {} kbit/s", wanted / 1000);
  } else {
    zk::log::warn(kLogTarget, "{:#}", set.error());
  }
  // A refused value is not tried again.
  context.current_bitrate = wanted;
}

}  // namespace

void audio_capture_loop(WorkerContext& context, StartAnswer& answer,
                        const std::atomic<bool>& stop) {
  if (context.raise_priority) zk::media::raise_thread_priority(zk::media::ThreadRole::Audio);
  auto [chunks_tx, chunks] =
      zk::base::make_queue<zk::media::SampleChunk>(zk::media::kCaptureChunks);
  auto capture = context.layer
                     ? zk::media::open_loopback_capture(*context.layer, std::move(chunks_tx))
                     : zk::media::open_loopback_capture(std::move(chunks_tx));
  if (!capture) {
    answer.give(zk::fail(std::move(capture.error())));
    return;
  }
  auto resampler =
      zk::media::Resampler::create(capture->sample_rate, capture->channels,
                                   zk::media::kCodecSampleRate, zk::media::kCodecChannels);
  if (!resampler) {
    answer.give(zk::fail(
        std::move(resampler.error()).context(zk::errors::sound_device_context(&capture->device))));
    return;
  }
  answer.give(fmt::format("{} Hz, {} channel(s)", capture->sample_rate, capture->channels));

  std::vector<float> frames;
  frames.reserve(4 * kCodecFrameFloats);
  SilenceGate gate;
  std::uint32_t packet_number = 0;
  while (!stop.load()) {
    auto chunk = chunks.pop_wait_for(kChunkWait);
    if (!chunk) {
      if (chunks.disconnected()) break;
      continue;
    }
    resampler->process(*chunk, frames);
    std::size_t used = 0;
    for (; frames.size() - used >= kCodecFrameFloats; used += kCodecFrameFloats) {
      const std::span<const float> frame(frames.data() + used, kCodecFrameFloats);
      if (!gate.admit(frame)) continue;
      apply_bitrate(context);
      auto packet = context.encoder.encode(frame);
      if (!packet) {
        zk::log::debug(kLogTarget, "{:#}", packet.error());
        continue;
      }
      ++packet_number;
      // A controller that does not take what waits for it gets no more sound meanwhile; the
      // numbers go on, so that it hears a gap.
      if (context.messages.queued() >= kSoundBacklog) continue;
      // A closed queue means the session is ending: the packet is dropped.
      (void)context.messages.push(tc::Audio{packet_number, std::move(*packet)});
    }
    frames.erase(frames.begin(), frames.begin() + static_cast<std::ptrdiff_t>(used));
  }
  // Leaving drops the capture stream first, then the buffers.
  capture->stream.reset();
}

}  // namespace zorvik::host::audio
