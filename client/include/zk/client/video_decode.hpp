// The session's video path after the network: the queue of encoded frames to the thread
// "zorvik-decode", which decodes them strictly in order, publishes each picture, acknowledges
// every frame to the host and asks for a key frame after an error, at most once a second.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "zk/base/queue.hpp"
#include "zk/client/clock.hpp"
#include "zk/client/environment.hpp"
#include "zk/media/frame_trace.hpp"
#include "zk/proto/controller_to_host.hpp"

namespace zk::client {

struct FrameItem {
  // The host's frame number.
  std::uint64_t frame = 0;
  std::vector<std::uint8_t> data;
};

// A decoder that falls behind must not hold the session's memory: past 120 frames or 64 MiB
// waiting, frames are dropped up to the next key frame.
inline constexpr std::size_t kFrameQueueFrames = 120;
inline constexpr std::uint64_t kFrameQueueBytes = 64ull << 20;
inline constexpr std::chrono::seconds kKeyframeRequestGap{1};

class FrameReceiver;

// The session loop's end of the frame queue.
class FrameSender {
 public:
  enum class Offer : std::uint8_t {
    Queued,
    // Not queued; the caller acknowledges it to the host.
    Dropped,
    // As Dropped, and the first of a run: the caller also asks for a key frame.
    StartedDropping,
    // The decode thread has ended.
    Closed,
  };

  Offer offer(std::uint64_t frame, std::vector<std::uint8_t> data, bool keyframe);

 private:
  friend std::pair<FrameSender, FrameReceiver> make_frame_queue(std::size_t frames,
                                                                std::uint64_t bytes);
  base::Sender<FrameItem> items_;
  std::shared_ptr<std::atomic<std::uint64_t>> queued_bytes_;
  std::uint64_t byte_limit_ = kFrameQueueBytes;
  bool dropping_ = false;
};

// The decode thread's end.
class FrameReceiver {
 public:
  // The next frame; none once the loop let go of its end.
  std::optional<FrameItem> pop_wait();

 private:
  friend std::pair<FrameSender, FrameReceiver> make_frame_queue(std::size_t frames,
                                                                std::uint64_t bytes);
  base::Receiver<FrameItem> items_;
  std::shared_ptr<std::atomic<std::uint64_t>> queued_bytes_;
};

std::pair<FrameSender, FrameReceiver> make_frame_queue(std::size_t frames = kFrameQueueFrames,
                                                       std::uint64_t bytes = kFrameQueueBytes);

struct DecodeThreadInputs {
  FrameReceiver frames;
  std::string label;
  std::shared_ptr<ClientEnvironment> environment;
  std::shared_ptr<SessionShared> shared;
  Wake wake;
  base::Sender<proto::ControllerToHost> outgoing;
  std::shared_ptr<const Clock> clock;
  // Told when each video frame was decoded; may be null.
  media::FrameTracer trace;
};

// The body of "zorvik-decode": until the frame queue closes or no decoder can be made.
void video_decode_loop(DecodeThreadInputs inputs);

}  // namespace zk::client
