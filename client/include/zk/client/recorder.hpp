// The recording slot of a session and the hooks the session loop calls for every encoded frame
// and sound packet. Until recordings are written, no recording ever runs: the hooks do nothing
// and stopping finds nothing to stop.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>

#include "zk/base/error.hpp"
#include "zk/client/queue.hpp"
#include "zk/proto/controller_to_host.hpp"

namespace zk::client {

struct SessionShared;

// An active recording.
class Recorder {};

struct RecordingStop {
  enum class Kind : std::uint8_t { NotRunning, Saved, Failed };
  Kind kind = Kind::NotRunning;
  // Saved: the first file of the recording.
  std::filesystem::path path;
  // Failed: why.
  std::optional<Error> error;
};

void record_video_frame(SessionShared& shared, const Sender<proto::ControllerToHost>& outgoing,
                        std::span<const std::uint8_t> data, std::uint32_t width,
                        std::uint32_t height);
void record_audio_packet(SessionShared& shared, const Sender<proto::ControllerToHost>& outgoing,
                         std::uint32_t seq, std::span<const std::uint8_t> data);

}  // namespace zk::client
