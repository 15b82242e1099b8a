#include "zk/client/recording_hooks.hpp"

#include "zk/client/session_shared.hpp"

namespace zk::client {

namespace {

template <class Write>
void record_with(SessionShared& shared, const base::Sender<proto::ControllerToHost>& outgoing,
                 Write write) {
  const auto request_keyframe = [&outgoing] { outgoing.push(proto::to_host::RequestKeyframe{}); };
  std::optional<Error> failed = write(shared.recorder.now(), request_keyframe);
  if (!failed) return;
  auto stopped = shared.stop_recording(&outgoing);
  shared.push_event(events::Notice{record::recording_stopped_notice(*failed, stopped)});
}

}  // namespace

void record_video_frame(SessionShared& shared,
                        const base::Sender<proto::ControllerToHost>& outgoing,
                        std::span<const std::uint8_t> data, std::uint32_t width,
                        std::uint32_t height) {
  if (!shared.recorder.running()) return;
  record_with(shared, outgoing, [&](auto now, const auto& request_keyframe) {
    return shared.recorder.record_video(data, width, height, now, request_keyframe);
  });
}

void record_audio_packet(SessionShared& shared,
                         const base::Sender<proto::ControllerToHost>& outgoing,
                         std::uint32_t number, std::span<const std::uint8_t> data) {
  if (!shared.recorder.running()) return;
  record_with(shared, outgoing, [&](auto now, const auto& request_keyframe) {
    return shared.recorder.record_audio(number, data, now, request_keyframe);
  });
}

std::optional<Result<std::filesystem::path>> SessionShared::stop_recording(
    const base::Sender<proto::ControllerToHost>* outgoing) {
  auto stopped = recorder.stop();
  if (stopped) end_recording_sound(outgoing);
  return stopped;
}

void SessionShared::end_recording_sound(const base::Sender<proto::ControllerToHost>* outgoing) {
  auto request = sound_request.lock();
  request->recording_wants_sound = false;
  // The host stops the sound that only the recording wanted.
  if (outgoing && request->bitrate == 0) outgoing->push(proto::to_host::SetSound{0});
}

}  // namespace zk::client
