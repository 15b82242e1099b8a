// What a host session reaches on this computer, as small replaceable parts: the console's
// sign-in state, displays and screen capture, the encoder's settings, input injection, keeping
// the display awake, system facts, the power actions, and the session's sound. The program runs
// with this system's own; tests hand in-memory stand-ins and a driven clock.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "zk/base/error.hpp"
#include "zk/media/capture_backend.hpp"
#include "zk/media/displays.hpp"
#include "zk/media/frame_trace.hpp"
#include "zk/media/input_desktop.hpp"
#include "zk/media/input_thread.hpp"
#include "zk/media/keep_awake.hpp"
#include "zk/media/video_encoder.hpp"
#include "zk/proto/host_records.hpp"
#include "zorvik/host/seams.hpp"
#include "zorvik/host/session/clipboard_worker.hpp"
#include "zorvik/host/session/input_injector.hpp"
#include "zorvik/host/session/session_clock.hpp"
#include "zorvik/host/session_entry.hpp"

namespace zorvik::host::session {

// A running stream of this computer's sound to the controller. Dropping it stops the stream and
// waits for its thread.
class SoundSharing {
 public:
  virtual ~SoundSharing() = default;
  // The controller asked for another bitrate; the stream takes it up as it goes.
  virtual void set_bitrate(std::uint32_t bitrate) = 0;
};

// Blocking: starts sharing the sound at `bitrate`, its packets going on `messages`.
using SoundStarter = std::function<zk::Result<std::unique_ptr<SoundSharing>>(
    std::uint32_t bitrate, MessageSender messages)>;

struct SessionSeams {
  // What the capture and encode threads read and sleep on; it must read the time of the host's
  // clock. Null: the steady clock.
  std::shared_ptr<ThreadClock> thread_clock;

  // Someone is signed in at the console; sessions may go on at the login screen.
  std::function<bool()> console_user_signed_in;
  std::function<bool()> login_screen_enabled;

  // A connection to the display system for its monitor list (made for each use).
  std::function<zk::Result<std::unique_ptr<zk::media::DisplaySource>>()> open_displays;
  // The capture back end one capturer uses.
  std::function<zk::Result<std::unique_ptr<zk::media::CaptureBackend>>()> open_capture;
  // Holds the display on while the session shows it.
  std::function<zk::media::KeepAwake()> keep_awake;
  // The desktop calls the capture thread's follower makes.
  std::function<std::unique_ptr<zk::media::DesktopApi>()> desktops;
  // The program in front that this host's input cannot reach.
  std::function<std::optional<std::string>()> elevated_program;
  // The encoder's settings; its clock is set from `thread_clock`.
  std::function<zk::media::VideoEncoderOptions()> encoder_options;
  // Raises the capture and encode threads' priority.
  bool raise_priority = true;
  // Told of each video frame's stamps from its capture to its writing; null: nobody measures.
  zk::media::FrameTracer trace;

  // The input thread's back end and desktop calls, made anew for each session.
  std::function<zk::media::InputThreadOptions()> input;
  std::chrono::milliseconds input_start_limit = kInputStartLimit;

  std::function<zk::proto::SystemSummary()> system_summary;
  // This computer's processor use in percent; nothing before the first measurement.
  std::function<std::optional<float>()> cpu_usage;

  // Ctrl+Alt+Del by the system itself; false when the session must type it.
  std::function<bool()> send_ctrl_alt_del;
  std::function<void()> open_task_manager;

  SoundStarter start_sound;

  // This computer's clipboard for the clipboard worker, and the worker's waits.
  ClipboardWorkerOptions clipboard;
  // What typing a paste waits on; null: `thread_clock`.
  std::shared_ptr<ThreadClock> typing_clock;
  // The folder whose "Zorvik" folder receives the controller's files (null: Downloads), and
  // where a blank folder request starts (null: the console user's home).
  std::function<std::filesystem::path()> downloads_folder;
  std::function<std::filesystem::path()> start_folder;
};

// This computer's own: X11 on `display` (none: $DISPLAY), logind, procfs, OpenH264.
SessionSeams system_session_seams(std::optional<std::string> display = std::nullopt);

// The session engine as the doors call it.
SessionRunner session_runner(SessionSeams seams);

}  // namespace zorvik::host::session
