// Raising the priority of the threads that move media, so that a busy desktop does not make the
// picture or the sound stutter. ZORVIK_PRIORITY=normal (any letter case) leaves them alone.
#pragma once

#include "zk/base/error.hpp"

namespace zk::media {

enum class ThreadRole { Capture, Playback, Audio };

// "Capture", "Playback", "Audio".
const char* thread_role_name(ThreadRole role);

// The system calls used, on the calling thread.
class PriorityCalls {
 public:
  virtual ~PriorityCalls() = default;
  // Real-time round-robin scheduling at `priority`.
  virtual Status set_round_robin(int priority) = 0;
  // The thread's nice value.
  virtual Status set_nice(int nice) = 0;
};

// Acts on the calling thread, once at its start. Audio asks for real-time round-robin scheduling
// first and, where that is refused, a nice value of -10 ("highest"); Capture and Playback never
// take real-time scheduling, only a nice value of -5 ("above normal"). Logs the outcome at
// debug level: "thread priority for {role}: {outcome}".
void raise_thread_priority(ThreadRole role);
void raise_thread_priority(ThreadRole role, PriorityCalls& calls);

}  // namespace zk::media
