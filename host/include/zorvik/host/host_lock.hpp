// The host record's parts, each behind a mutex of its own. The parts are locked one at a time,
// except for these nestings, always outer first:
//
//   transcripts -> pending_notes -> chat_history   keeping the notes that waited for a transcript
//   transcripts -> chat_history                    keeping a note at once
//   transcripts -> config                          making a transcript (where chats go)
//   config -> credentials                          building a handshake configuration
//   sessions -> access                             moving control and asking questions
//   services -> config, services -> status         starting and stopping the network services as
//                                                  one step, so a losing start writes nothing
//   password -> config, credentials, status        making a one-time password as one step, so the
//                                                  password shown is the one offered
//
// `config` is the lock of the program's settings store, which the windows take too.
//
// Builds with assertions on check every lock against this list on the locking thread and panic
// on any other nesting (the same mutex twice included), before a deadlock can happen.
#pragma once

#include <cstdint>
#include <mutex>
#include <string_view>
#include <utility>

namespace zorvik::host {

enum class HostLock : std::uint8_t {
  services,
  password,
  config,
  credentials,
  status,
  sessions,
  access,
  failed_attempts,
  chat_history,
  transcripts,
  pending_notes,
  session_logs,
  board,
};

std::string_view host_lock_name(HostLock lock);
bool nesting_allowed(HostLock outer, HostLock inner);

#ifdef NDEBUG
inline constexpr bool kHostLockOrderChecked = false;
#else
inline constexpr bool kHostLockOrderChecked = true;
#endif

namespace detail {
// The locking thread's record of the host locks it holds; panics on a nesting outside the list.
void note_host_lock_taken(HostLock lock);
void note_host_lock_released(HostLock lock);
}  // namespace detail

// A value of type T that is only reached while its mutex is held.
template <class T>
class Guarded {
 public:
  class Lock {
   public:
    Lock(Lock&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)) {}
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
    Lock& operator=(Lock&&) = delete;
    ~Lock() { unlock(); }

    T* operator->() const { return &owner_->value_; }
    T& operator*() const { return owner_->value_; }

    void unlock() {
      if (!owner_) return;
      owner_->mutex_.unlock();
      if constexpr (kHostLockOrderChecked) detail::note_host_lock_released(owner_->rank_);
      owner_ = nullptr;
    }

   private:
    friend class Guarded;
    explicit Lock(Guarded* owner) : owner_(owner) {}
    Guarded* owner_;
  };

  template <class... Args>
  explicit Guarded(HostLock rank, Args&&... args)
      : rank_(rank), value_(std::forward<Args>(args)...) {}

  Lock lock() {
    if constexpr (kHostLockOrderChecked) detail::note_host_lock_taken(rank_);
    mutex_.lock();
    return Lock(this);
  }

 private:
  const HostLock rank_;
  std::mutex mutex_;
  T value_;
};

}  // namespace zorvik::host
