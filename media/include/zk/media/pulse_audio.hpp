// The PulseAudio sound layer (also served by PipeWire's Pulse server): the default sink, capture
// from its monitor source, playback into it, with short buffers (fragments of 15 ms, 30 ms of
// playback latency) where the server's defaults would be seconds long.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "zk/media/audio_layer.hpp"

namespace zk::media {

// `server` as PulseAudio names servers ("unix:/path"); unset: the default server. A server that
// cannot be reached means there is no default device; no server is ever started.
std::shared_ptr<AudioLayer> pulse_audio_layer(std::optional<std::string> server = std::nullopt);

}  // namespace zk::media
