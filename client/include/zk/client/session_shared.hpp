// The state a controller session shares with its window: the picture slots, the event queue,
// the live figures and counters, and the smaller records its tasks and threads meet in. Each
// lock guards one group and is held only for a copy, a swap or a short update.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "zk/base/queue.hpp"
#include "zk/client/clipboard_state.hpp"
#include "zk/client/locked.hpp"
#include "zk/client/picture.hpp"
#include "zk/client/record/recorder_slot.hpp"
#include "zk/client/viewer_event.hpp"
#include "zk/media/frame_trace.hpp"
#include "zk/proto/controller_to_host.hpp"

namespace zk::client {

struct SessionStats {
  // Percent; absent until the host reports it.
  std::optional<float> remote_cpu;
  float fps = 0;
  float kbps = 0;
  std::uint32_t rtt_ms = 0;
};

struct SoundRequest {
  // Bits per second last asked of the host for the user; 0: sound off.
  std::uint32_t bitrate = 0;
  bool recording_wants_sound = false;
};

// Where the window wants a file it asked the host for, and whether a file already there is to
// be replaced.
struct PendingFetch {
  std::filesystem::path path;
  bool replace = false;
};

// The uploads this session runs, by id, and those of them the window or the host's refusal
// stopped. The upload task adds each file while it sends it, so that a host's answers for other
// ids leave nothing behind.
struct UploadIds {
  std::set<std::uint32_t> running;
  std::set<std::uint32_t> stopped;

  // Stops `id` when it runs; false else.
  bool stop(std::uint32_t id) { return running.contains(id) && stopped.insert(id).second; }
};

struct SessionShared {
  Locked<std::optional<Picture>> latest_picture;
  Locked<std::optional<Picture>> last_picture;
  Locked<std::deque<ViewerEvent>> events;
  Locked<SessionStats> stats;
  // Told when the window shows a picture (by its host frame number); none unless someone
  // measures.
  Locked<media::FrameTracer> frame_tracer;

  std::atomic<std::uint64_t> frames_received{0};
  std::atomic<std::uint64_t> frames_decoded{0};
  std::atomic<std::uint64_t> decode_errors{0};
  std::atomic<std::uint64_t> frames_shown{0};
  std::atomic<std::uint64_t> input_queued{0};
  std::atomic<std::uint64_t> messages_sent{0};
  std::atomic<std::uint64_t> sound_packets{0};

  // Transfer id → where the window wants the file the host was asked for.
  Locked<std::map<std::uint32_t, PendingFetch>> pending_fetches;
  Locked<UploadIds> uploads;
  record::RecorderSlot recorder;
  Locked<ClipboardState> clipboard_state;
  Locked<SoundRequest> sound_request;
  // The protocol in use with the host; 0 until connected.
  std::atomic<std::uint16_t> peer_protocol{0};
  // The user asked for the host's sound.
  std::atomic<bool> sound_on{false};

  void push_event(ViewerEvent event);
  // Into last_picture, then latest_picture, one lock after the other; the rows a picture still
  // in latest_picture changed count as changed by the new one too.
  void publish_picture(const Picture& picture);
  // The window's side: the whole queue in one swap, and the newest picture not yet taken.
  std::deque<ViewerEvent> take_events();
  std::optional<Picture> take_latest_picture();

  // Ends the recording in the slot: none when none ran, else its first file or what went wrong.
  // With a sender, the sound the recording alone asked for is turned off at the host.
  std::optional<Result<std::filesystem::path>> stop_recording(
      const base::Sender<proto::ControllerToHost>* outgoing = nullptr);
  // The recording no longer wants sound; with a sender, the host stops the sound unless the user
  // has it on.
  void end_recording_sound(const base::Sender<proto::ControllerToHost>* outgoing);

  // "frames received={} decoded={} shown={} decode_errors={}, input queued={}, messages
  // sent={}, sound packets={}".
  std::string counters_line() const;
};

}  // namespace zk::client
