#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "zk/base/error_texts.hpp"
#include "zk/base/log.hpp"
#include "zk/base/thread_name.hpp"
#include "zk/media/opus_codec.hpp"
#include "zk/media/resampler.hpp"
#include "zk/media/sound_devices.hpp"
#include "zk/media/stoppable_thread.hpp"

namespace zk::media {
namespace {

constexpr std::string_view kTarget = "zk_media::audio";
constexpr auto kStopPoll = std::chrono::milliseconds(100);

struct OutputReport {
  std::uint16_t channels = 0;
  std::uint32_t sample_rate = 0;
  std::shared_ptr<PlayoutQueue> queue;
  std::string device;
};

// The one message from the output thread to start(), and whether the thread has ended.
struct ReportSlot {
  std::mutex mutex;
  std::condition_variable changed;
  std::optional<Result<OutputReport>> report;
  bool ended = false;
};

void audio_out_thread(AudioLayer& layer, std::chrono::milliseconds latency, ReportSlot& slot,
                      const std::atomic<bool>& stop) {
  auto stream = open_playback_stream(layer, latency);
  {
    std::lock_guard lock(slot.mutex);
    if (stream) {
      slot.report.emplace(
          OutputReport{stream->channels, stream->sample_rate, stream->queue, stream->device});
    } else {
      slot.report.emplace(fail(std::move(stream.error())));
    }
    slot.changed.notify_all();
  }
  if (!stream) return;
  while (!stop.load())
    std::this_thread::sleep_for(kStopPoll);
  // Leaving drops the stream: playing stops and the device is released.
}

// Lets a thread that did not answer in time end by itself: its handle is released (the stop
// flag raised, then joined) on a thread of its own.
void abandon(StoppableThread thread) {
  std::thread([owned = std::move(thread)] {}).detach();
}

}  // namespace

struct AudioOutput::State {
  State(OutputReport report, Resampler r, StoppableThread t)
      : queue(std::move(report.queue)),
        channels(report.channels),
        sample_rate(report.sample_rate),
        resampler(std::move(r)),
        thread(std::move(t)) {}

  std::shared_ptr<PlayoutQueue> queue;
  std::uint16_t channels;
  std::uint32_t sample_rate;
  std::mutex resampler_mutex;
  Resampler resampler;
  StoppableThread thread;  // released first: stopping joins the thread, which drops the stream
};

Result<AudioOutput> AudioOutput::start(AudioOutputOptions options) {
  std::shared_ptr<AudioLayer> layer = options.layer ? options.layer : system_audio_layer();
  SoundClock& clock = options.clock != nullptr ? *options.clock : system_sound_clock();
  auto slot = std::make_shared<ReportSlot>();

  std::optional<StoppableThread> thread;
  try {
    thread.emplace("zorvik-audio-out",
                   [layer, slot, latency = options.latency](const std::atomic<bool>& stop) {
                     base::set_thread_name("zorvik-audio-out");
                     audio_out_thread(*layer, latency, *slot, stop);
                     std::lock_guard lock(slot->mutex);
                     slot->ended = true;
                     slot->changed.notify_all();
                   });
  } catch (const std::system_error& e) {
    return fail(os_error(e.code().value()).context("start the sound output thread"));
  }

  std::unique_lock lock(slot->mutex);
  const auto deadline = clock.now() + options.answer_limit;
  while (!slot->report && !slot->ended && clock.now() < deadline)
    clock.wait_until(slot->changed, lock, deadline);
  if (!slot->report) {
    lock.unlock();
    abandon(std::move(*thread));
    return fail(Error::from_text("the sound system did not answer"));
  }
  Result<OutputReport> report = std::move(*slot->report);
  lock.unlock();
  if (!report) return fail(std::move(report.error()));

  auto resampler =
      Resampler::create(kCodecSampleRate, kCodecChannels, report->sample_rate, report->channels);
  if (!resampler)
    return fail(
        std::move(resampler.error()).context(errors::sound_device_context(&report->device)));
  log::info(kTarget, "playing the remote sound ({} Hz, {} channel(s))", report->sample_rate,
            report->channels);
  return AudioOutput(
      std::make_unique<State>(std::move(*report), std::move(*resampler), std::move(*thread)));
}

AudioOutput::AudioOutput(std::unique_ptr<State> state) : state_(std::move(state)) {}
AudioOutput::AudioOutput(AudioOutput&&) noexcept = default;
AudioOutput& AudioOutput::operator=(AudioOutput&&) noexcept = default;
AudioOutput::~AudioOutput() = default;

void AudioOutput::push(std::span<const float> samples) {
  std::vector<float> work;
  work.reserve(samples.size() + 64);
  {
    std::lock_guard lock(state_->resampler_mutex);
    state_->resampler.process(samples, work);
  }
  state_->queue->append(work);
}

std::uint16_t AudioOutput::channels() const {
  return state_->channels;
}

std::uint32_t AudioOutput::sample_rate() const {
  return state_->sample_rate;
}

const PlayoutQueue& AudioOutput::queue() const {
  return *state_->queue;
}

}  // namespace zk::media
