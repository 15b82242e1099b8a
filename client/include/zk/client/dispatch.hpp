// What a connected session does with each message from the host and on each 2-second tick:
// events for the window, writes to the shared state, items for the session's threads and the
// writer. Nothing here waits or sends to the host itself, apart from acknowledging frames the
// decoder had no room for.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "zk/base/error.hpp"
#include "zk/base/queue.hpp"
#include "zk/client/clipboard_state.hpp"
#include "zk/client/clock.hpp"
#include "zk/client/environment.hpp"
#include "zk/client/log_budget.hpp"
#include "zk/client/received_files.hpp"
#include "zk/client/sound_thread.hpp"
#include "zk/client/video_decode.hpp"
#include "zk/proto/clipboard.hpp"
#include "zk/proto/controller_to_host.hpp"
#include "zk/proto/host_to_controller.hpp"

namespace zk::client {

struct SessionShared;

inline constexpr std::string_view kDecoderStoppedText = "decoder stopped";

// The session loop's own state while connected.
struct LoopContext {
  std::string label;
  std::shared_ptr<SessionShared> shared;
  Wake wake;
  std::shared_ptr<const Clock> clock;
  base::Sender<proto::ControllerToHost> outgoing;
  FrameSender frames;
  base::Sender<SoundItem> sound;
  base::Sender<ClipboardRequest> clipboard;
  base::Sender<PasteAnswer> paste_answers;
  ReceivedFiles files;
  proto::ClipboardAssembly assembly;
  // Video received since the last rate computation.
  std::uint32_t period_frames = 0;
  std::uint64_t period_bytes = 0;
  Clock::time_point rate_start;
  Clock::time_point last_statistics;
  // The last Pong; only a Pong counts as hearing from the host.
  Clock::time_point last_heard;
  bool silence_warned = false;
  // The host's notices in the log: a flood writes a few lines.
  LogBudget notice_log;
  // Told when each video frame was read; may be null.
  media::FrameTracer trace;
};

// Starts the loop state's times at the clock's now.
void start_loop_times(LoopContext& context);

// Handles one message; an error ends the session ("decoder stopped").
Status dispatch_host_message(LoopContext& context, proto::HostToController message);

// Ping, rates, the silence watch and statistics; an error ends the session.
Status run_tick(LoopContext& context);

}  // namespace zk::client
