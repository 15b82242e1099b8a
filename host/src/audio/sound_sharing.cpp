// Starting and stopping the sound stream.
#include "zorvik/host/audio/sound_sharing.hpp"

#include <optional>
#include <system_error>
#include <thread>

#include "audio_worker.hpp"
#include "zk/base/log.hpp"
#include "zk/base/thread_name.hpp"

namespace zorvik::host::audio {

namespace {

class Sharing final : public session::SoundSharing {
 public:
  Sharing(std::shared_ptr<std::atomic<std::uint32_t>> bitrate, zk::media::StoppableThread thread)
      : thread_(std::move(thread)), bitrate_(std::move(bitrate)) {}
  void set_bitrate(std::uint32_t bitrate) override { bitrate_->store(bitrate); }

 private:
  // Released last: the stop flag is raised and the thread joined.
  zk::media::StoppableThread thread_;
  std::shared_ptr<std::atomic<std::uint32_t>> bitrate_;
};

}  // namespace

zk::Result<zk::media::StoppableThread> spawn_audio_capture(WorkerContext context,
                                                           const SoundParts& parts) {
  auto answer = std::make_shared<StartAnswer>();
  auto shared = std::make_shared<WorkerContext>(std::move(context));
  std::optional<zk::media::StoppableThread> thread;
  try {
    thread.emplace("zorvik-audio-in", [shared, answer](const std::atomic<bool>& stop) {
      audio_capture_loop(*shared, *answer, stop);
      answer->end();
    });
  } catch (const std::system_error& e) {
    return zk::fail(zk::os_error(e.code().value()));
  }

  zk::media::SoundClock& clock =
      parts.clock != nullptr ? *parts.clock : zk::media::system_sound_clock();
  std::unique_lock lock(answer->mutex);
  const auto deadline = clock.now() + parts.answer_limit;
  while (!answer->answer && !answer->ended && clock.now() < deadline)
    clock.wait_until(answer->changed, lock, deadline);
  if (!answer->answer) {
    lock.unlock();
    // It ends by itself once it sees its stop flag.
    zk::base::let_go(std::move(*thread));
    return zk::fail(zk::Error::from_text("the sound system did not answer"));
  }
  zk::Result<std::string> got = std::move(*answer->answer);
  lock.unlock();
  if (!got) {
    // The thread is ending by itself.
    zk::base::let_go(std::move(*thread));
    return zk::fail(std::move(got.error()));
  }
  zk::log::info(kLogTarget, "capturing the sound ({})", *got);
  return std::move(*thread);
}

zk::Result<std::unique_ptr<session::SoundSharing>> start_sound_sharing(std::uint32_t bitrate,
                                                                       MessageSender messages,
                                                                       const SoundParts& parts) {
  auto cell = std::make_shared<std::atomic<std::uint32_t>>(bitrate);
  auto encoder = zk::media::OpusEncoder::create(bitrate);
  if (!encoder) return zk::fail(std::move(encoder.error()));
  WorkerContext context{cell,    std::move(messages), std::move(*encoder),
                        bitrate, parts.layer,         parts.raise_priority};
  auto thread = spawn_audio_capture(std::move(context), parts);
  if (!thread) return zk::fail(std::move(thread.error()));
  zk::log::info(kLogTarget, "sending the sound at {} kbit/s", bitrate / 1000);
  return std::unique_ptr<session::SoundSharing>(
      std::make_unique<Sharing>(std::move(cell), std::move(*thread)));
}

session::SoundStarter sound_starter(SoundParts parts) {
  return [parts = std::move(parts)](std::uint32_t bitrate, MessageSender messages) {
    return start_sound_sharing(bitrate, std::move(messages), parts);
  };
}

}  // namespace zorvik::host::audio
