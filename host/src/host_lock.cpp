#include "zorvik/host/host_lock.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "zk/base/panic.hpp"

namespace zorvik::host {

std::string_view host_lock_name(HostLock lock) {
  switch (lock) {
    case HostLock::services:
      return "services";
    case HostLock::password:
      return "password";
    case HostLock::config:
      return "config";
    case HostLock::credentials:
      return "credentials";
    case HostLock::status:
      return "status";
    case HostLock::sessions:
      return "sessions";
    case HostLock::access:
      return "access";
    case HostLock::failed_attempts:
      return "failed_attempts";
    case HostLock::chat_history:
      return "chat_history";
    case HostLock::transcripts:
      return "transcripts";
    case HostLock::pending_notes:
      return "pending_notes";
    case HostLock::session_logs:
      return "session_logs";
    case HostLock::board:
      return "board";
  }
  return "?";
}

bool nesting_allowed(HostLock outer, HostLock inner) {
  using L = HostLock;
  constexpr std::pair<L, L> kAllowed[] = {
      {L::transcripts, L::pending_notes},
      {L::transcripts, L::chat_history},
      {L::pending_notes, L::chat_history},
      {L::transcripts, L::config},
      {L::config, L::credentials},
      {L::sessions, L::access},
      {L::services, L::config},
      {L::services, L::status},
      {L::password, L::config},
      {L::password, L::credentials},
      {L::password, L::status},
  };
  return std::ranges::find(kAllowed, std::pair{outer, inner}) != std::end(kAllowed);
}

namespace detail {

namespace {

// More than three at once never happens; the room is for a report, not for use.
struct HeldLocks {
  std::array<HostLock, 8> held{};
  std::size_t count = 0;
};
thread_local HeldLocks t_held;

}  // namespace

void note_host_lock_taken(HostLock lock) {
  HeldLocks& h = t_held;
  for (std::size_t i = 0; i < h.count; ++i) {
    if (!nesting_allowed(h.held[i], lock)) {
      zk::panic(fmt::format("host lock order: {} taken while {} is held", host_lock_name(lock),
                            host_lock_name(h.held[i])));
    }
  }
  if (h.count == h.held.size()) zk::panic("host lock order: too many host locks held at once");
  h.held[h.count++] = lock;
}

void note_host_lock_released(HostLock lock) {
  HeldLocks& h = t_held;
  for (std::size_t i = h.count; i-- > 0;) {
    if (h.held[i] == lock) {
      std::copy(h.held.begin() + i + 1, h.held.begin() + h.count, h.held.begin() + i);
      --h.count;
      return;
    }
  }
}

}  // namespace detail

}  // namespace zorvik::host
