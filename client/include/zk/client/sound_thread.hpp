// The session's sound path after the network: the queue of Opus packets to "zorvik-audio-play".
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "zk/client/environment.hpp"
#include "zk/client/queue.hpp"

namespace zk::client {

struct SoundItem {
  std::uint32_t seq = 0;
  std::vector<std::uint8_t> data;
};

// One second of sound; the loop drops packets that find it full.
inline constexpr std::size_t kSoundQueue = 50;

struct SoundThreadInputs {
  std::string label;
  std::shared_ptr<ClientEnvironment> environment;
  Receiver<SoundItem> packets;
  std::shared_ptr<SessionShared> shared;
};

// The body of "zorvik-audio-play", until the sound queue closes. Playback is not built yet:
// packets are taken and dropped.
void remote_sound_loop(SoundThreadInputs inputs);

}  // namespace zk::client
