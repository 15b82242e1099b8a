#include "zk/client/sound_thread.hpp"

#include <fmt/format.h>

#include "zk/base/log.hpp"
#include "zk/client/session_shared.hpp"

namespace zk::client {

namespace {
constexpr const char* kLog = "zk_client";
}  // namespace

std::uint32_t lost_before(std::optional<std::uint32_t> previous, std::uint32_t seq) {
  if (!previous) return 0;
  // Unsigned arithmetic wraps, so a repeated or older packet gives a huge gap.
  const std::uint32_t gap = seq - *previous - 1u;
  return gap <= kConcealedPackets ? gap : 0;
}

void remote_sound_loop(SoundThreadInputs in) {
  std::unique_ptr<AudioPlayer> player;
  bool failed = false;
  std::optional<std::uint32_t> previous;
  while (auto item = in.packets.pop_wait()) {
    if (failed) continue;
    if (!player) {
      auto opened = in.environment->open_audio_output();
      if (!opened) {
        log::warn(kLog, "session {}: cannot play the remote sound: {:#}", in.label, opened.error());
        in.shared->push_event(events::Notice{
            fmt::format("The remote sound cannot be played here: {:#}", opened.error())});
        // Never tried again in this session.
        failed = true;
        continue;
      }
      player = std::move(*opened);
    }
    for (std::uint32_t n = lost_before(previous, item->seq); n > 0; --n)
      (void)player->play_audio_packet(std::nullopt);
    if (auto played = player->play_audio_packet(std::span<const std::uint8_t>(item->data)); !played)
      log::debug(kLog, "session {}: {:#}", in.label, played.error());
    // A packet that failed still counts, so the next one is not concealed against it.
    previous = item->seq;
  }
  // Dropping the player here stops "zorvik-audio-out".
}

}  // namespace zk::client
