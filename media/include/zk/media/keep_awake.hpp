// Keeping the display on while a host session shows it: the screen saver is held off and the
// display woken for as long as the guard lives.
#pragma once

#include <chrono>
#include <memory>

namespace zk::media {

class KeepAwake {
 public:
  // A guard that holds nothing.
  KeepAwake();
  KeepAwake(KeepAwake&&) noexcept;
  KeepAwake& operator=(KeepAwake&&) noexcept;
  KeepAwake(const KeepAwake&) = delete;
  KeepAwake& operator=(const KeepAwake&) = delete;
  // Lets the screen saver run again.
  ~KeepAwake();

  // Restarts the idle timer and turns the display on again.
  void renew();
  // Renews when more than 20 s have passed since its last renewal; true when it did. The first
  // call only starts the count, so `now` may come from any clock the caller goes by. The capture
  // loop calls it as it goes.
  bool renew_if_due(std::chrono::steady_clock::time_point now);
  // Whether the display could be reached.
  bool active() const;

  struct Impl;

 private:
  explicit KeepAwake(std::unique_ptr<Impl> impl);
  friend KeepAwake keep_display_awake(const char* display);
  std::unique_ptr<Impl> impl_;
};

// On an own connection to `display` (null: $DISPLAY): suspends the screen saver, forces the
// display on where the server offers DPMS, and moves the pointer one pixel right and back so
// that a display already off comes back. A display that cannot be reached gives a guard that
// holds nothing. Logs "display keep-awake requested for this session".
KeepAwake keep_display_awake(const char* display = nullptr);

}  // namespace zk::media
