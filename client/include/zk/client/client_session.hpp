// One controller session: started by one call, then reached through the handle the session
// window owns. The handle never blocks on the network: messages go onto the session's queues.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include <boost/asio/any_io_executor.hpp>

#include "zk/base/queue.hpp"
#include "zk/client/clipboard_state.hpp"
#include "zk/client/environment.hpp"
#include "zk/client/key_tracker.hpp"
#include "zk/client/picture.hpp"
#include "zk/client/record/recorder.hpp"
#include "zk/client/route.hpp"
#include "zk/client/session_options.hpp"
#include "zk/client/session_shared.hpp"
#include "zk/client/stop_notice.hpp"
#include "zk/proto/controller_to_host.hpp"

namespace zk::client {

class ClientSession {
 public:
  base::Sender<ClipboardRequest> clipboard_commands;
  // Unbounded: the window never waits for the network.
  base::Sender<proto::ControllerToHost> outgoing;
  // Bulk data (file pieces, chat pictures, clipboard pieces): 16 at most, senders wait.
  base::Sender<proto::ControllerToHost> bulk;
  std::shared_ptr<SessionShared> shared;
  // Given when the window ends the session or replaces it.
  std::shared_ptr<StopNotice> stop;
  std::shared_ptr<KeyTracker> keys;

  // Queues a message; dropped silently once the session has ended. Turning the sound off while
  // a recording wants it keeps it coming at 96000 bit/s, unheard.
  void send(proto::ControllerToHost message) const;
  // Stops a transfer of either direction, leaving no part of its file on either side. Its
  // record is the window's to end.
  void cancel_transfer(std::uint32_t id) const;
  // The key messages the key tracker makes of one key event.
  void send_key(std::uint8_t key, bool down, KeyOptions options) const;

  // The newest picture, still there after the window took it: for screenshots and chat.
  std::optional<Picture> current_picture() const;
  // The current picture as "Zorvik {name} {local time}.png" (or the next free number) in the
  // folder; "no picture yet" before the first one.
  Result<std::filesystem::path> save_screenshot(const std::filesystem::path& folder,
                                                std::string_view name) const;
  // Starts recording into the folder under the same kind of name, asking the host for a key
  // frame, and for its sound while the user has it off (the user's choice stays off). "already
  // recording to {}" while a recording runs.
  Result<std::filesystem::path> start_recording(const std::filesystem::path& folder,
                                                std::string_view name) const;
  // The window's stop: the recording is taken out at once and finished on a thread of its own,
  // since that may wait for much data to reach the disk; its outcome then comes as a notice
  // ("The recording was saved to {}", "The recording could not be saved: {:#}"), and `wake` is
  // called. The sound the recording alone asked for is turned off at once. False when none ran.
  bool stop_recording(Wake wake) const;
  // The file being recorded and the time since the recording began (zero until its first
  // picture); none while nothing is recorded.
  std::optional<record::RecordingStatus> recording_status() const;
};

inline constexpr std::uint32_t kRecordingSoundBitrate = 96000;

// Starts the session task on `runtime`; nothing waits for it. It ends when stopped or when the
// connection ends, after posting its last event.
ClientSession start_client_session(boost::asio::any_io_executor runtime, Route route,
                                   Identity identity,
                                   std::shared_ptr<ClientEnvironment> environment, Wake wake,
                                   SessionOptions options = {});

}  // namespace zk::client
