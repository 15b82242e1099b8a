#include "zk/client/recorder.hpp"

#include "zk/client/session_shared.hpp"

namespace zk::client {

void record_video_frame(SessionShared&, const Sender<proto::ControllerToHost>&,
                        std::span<const std::uint8_t>, std::uint32_t, std::uint32_t) {}

void record_audio_packet(SessionShared&, const Sender<proto::ControllerToHost>&, std::uint32_t,
                         std::span<const std::uint8_t>) {}

RecordingStop SessionShared::stop_recording(const Sender<proto::ControllerToHost>*) {
  std::unique_ptr<Recorder> running;
  recorder.lock()->swap(running);
  return {};
}

}  // namespace zk::client
