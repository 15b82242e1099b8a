// What the session library asks of the application: the video decoder, the sound output, this
// computer's clipboard and clipboard setting, and the folder for received files. The library
// holds no codec, sound device or clipboard code of its own.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>

#include "zk/base/error.hpp"
#include "zk/client/clipboard_state.hpp"
#include "zk/media/frame_trace.hpp"

namespace zk::client {

struct SessionShared;

// Makes the window draw a new frame; any thread may call it.
using Wake = std::function<void()>;

// Turns encoded frames into pictures and publishes them.
class FrameDecoder {
 public:
  virtual ~FrameDecoder() = default;
  // True when a new picture was produced and published. `frame` is the host's number of it.
  virtual Result<bool> decode_frame(std::uint64_t frame, std::span<const std::uint8_t> data) = 0;
};

// Plays the host's sound: one Opus packet, or none for 20 ms of concealment.
class AudioPlayer {
 public:
  virtual ~AudioPlayer() = default;
  virtual Status play_audio_packet(std::optional<std::span<const std::uint8_t>> packet) = 0;
};

class ClientEnvironment {
 public:
  virtual ~ClientEnvironment() = default;
  // Called on the decode thread at its start.
  virtual Result<std::unique_ptr<FrameDecoder>> open_video_decoder(
      std::shared_ptr<SessionShared> shared, Wake wake) = 0;
  // Called on the sound thread at the first packet.
  virtual Result<std::unique_ptr<AudioPlayer>> open_audio_output() = 0;
  // None when this computer offers no clipboard to sessions.
  virtual std::unique_ptr<LocalClipboard> new_clipboard() = 0;
  // One of the kClipboard* values; read once per session, after connecting.
  virtual std::uint8_t clipboard_mode() = 0;
  virtual std::filesystem::path download_folder() = 0;
  // Told of each video frame's stamps on this side; none unless someone measures.
  virtual media::FrameTracer frame_tracer() { return {}; }
};

}  // namespace zk::client
