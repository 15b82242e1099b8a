// The session's sound path after the network: the queue of Opus packets to "zorvik-audio-play".
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zk/base/queue.hpp"
#include "zk/client/environment.hpp"

namespace zk::client {

struct SoundItem {
  std::uint32_t seq = 0;
  std::vector<std::uint8_t> data;
};

// One second of sound; the loop drops packets that find it full.
inline constexpr std::size_t kSoundQueue = 50;
// Runs of up to this many lost packets are bridged by the decoder's concealment.
inline constexpr std::uint32_t kConcealedPackets = 3;

struct SoundThreadInputs {
  std::string label;
  std::shared_ptr<ClientEnvironment> environment;
  base::Receiver<SoundItem> packets;
  std::shared_ptr<SessionShared> shared;
};

// The body of "zorvik-audio-play", until the sound queue closes: the output is opened at the
// first packet (a failure is told once and ends playback for the session), each packet is
// decoded and queued, and short runs of lost packets are concealed.
void remote_sound_loop(SoundThreadInputs inputs);

// How many packets to conceal before `seq`: the run lost since `previous` when it is 1 to 3
// long (in wrapping arithmetic), else none.
std::uint32_t lost_before(std::optional<std::uint32_t> previous, std::uint32_t seq);

}  // namespace zk::client
