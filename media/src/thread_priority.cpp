#include "zk/media/thread_priority.hpp"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "zk/base/ascii.hpp"
#include "zk/base/log.hpp"
#include "zk/base/utf8.hpp"

namespace zk::media {

namespace {

constexpr std::string_view kTarget = "zk_media::priority";

class SystemPriorityCalls final : public PriorityCalls {
 public:
  Status set_round_robin(int priority) override {
    sched_param param{};
    param.sched_priority = priority;
    if (const int e = pthread_setschedparam(pthread_self(), SCHED_RR, &param); e != 0)
      return fail(os_error(e).context("real-time scheduling"));
    return {};
  }
  Status set_nice(int nice) override {
    // On Linux a thread id names the thread alone here.
    if (setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), nice) != 0)
      return fail(os_error(errno).context("nice value"));
    return {};
  }
};

// "normal" in any ASCII letter case, exactly six characters.
bool priorities_switched_off() {
  const char* value = std::getenv("ZORVIK_PRIORITY");
  if (value == nullptr || !base::is_valid_utf8(value)) return false;
  return base::equals_ignoring_ascii_case(value, "normal");
}

}  // namespace

const char* thread_role_name(ThreadRole role) {
  switch (role) {
    case ThreadRole::Capture:
      return "Capture";
    case ThreadRole::Playback:
      return "Playback";
    case ThreadRole::Audio:
      return "Audio";
  }
  return "?";
}

void raise_thread_priority(ThreadRole role) {
  SystemPriorityCalls calls;
  raise_thread_priority(role, calls);
}

void raise_thread_priority(ThreadRole role, PriorityCalls& calls) {
  if (priorities_switched_off()) return;
  const bool audio = role == ThreadRole::Audio;
  // Only the sound thread takes real-time round robin, at a low level (above every ordinary
  // thread, below the system's own real-time work): it wakes briefly and often. Capture and
  // encoding run for as long as they are given, so under a host run as root real-time would
  // starve a small desktop; they take a raised nice value instead.
  if (audio && calls.set_round_robin(10)) {
    log::debug(kTarget, "thread priority for {}: real-time round robin", thread_role_name(role));
    return;
  }
  if (auto niced = calls.set_nice(audio ? -10 : -5); !niced) {
    log::debug(kTarget, "thread priority for {}: unchanged ({})", thread_role_name(role),
               niced.error());
    return;
  }
  log::debug(kTarget, "thread priority for {}: {}", thread_role_name(role),
             audio ? "highest" : "above normal");
}

}  // namespace zk::media
