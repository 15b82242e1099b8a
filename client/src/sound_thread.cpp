#include "zk/client/sound_thread.hpp"

namespace zk::client {

void remote_sound_loop(SoundThreadInputs inputs) {
  while (inputs.packets.pop_wait()) {
  }
}

}  // namespace zk::client
