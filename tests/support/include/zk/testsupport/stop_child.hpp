// Ending a server a test started, by its pid.
#pragma once

#include <sys/types.h>

#include <chrono>

namespace zk::testsupport {

// Waits up to `limit` for the child to end; true when it was reaped.
bool reap_within(pid_t pid, std::chrono::milliseconds limit);

// SIGTERM, then SIGKILL after 5 s, and the child reaped. Nothing for a pid of 0 or below.
void stop_child(pid_t pid);

}  // namespace zk::testsupport
