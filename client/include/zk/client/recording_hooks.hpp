// What the session loop hands a running recording: every received video frame and sound
// packet, before they go to the decoder and the player.
#pragma once

#include <cstdint>
#include <span>

#include "zk/base/queue.hpp"
#include "zk/proto/controller_to_host.hpp"

namespace zk::client {

struct SessionShared;

// Nothing without a recording. A failed write stops the recording and tells the window; a
// recording that waits for its first picture asks the host for a key frame, at most once a
// second.
void record_video_frame(SessionShared& shared,
                        const base::Sender<proto::ControllerToHost>& outgoing,
                        std::span<const std::uint8_t> data, std::uint32_t width,
                        std::uint32_t height);
void record_audio_packet(SessionShared& shared,
                         const base::Sender<proto::ControllerToHost>& outgoing,
                         std::uint32_t number, std::span<const std::uint8_t> data);

}  // namespace zk::client
