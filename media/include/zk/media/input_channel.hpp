// The input thread's event channel: any number of senders, one receiver that learns when the
// last sender is gone; and the clock its waits read, which tests drive. Keys, buttons and commands
// are kept whole and in order; while a backlog waits, pointer moves at its end are folded.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "zk/media/input_event.hpp"

namespace zk::media {

class InputClock {
 public:
  using time_point = std::chrono::steady_clock::time_point;
  virtual ~InputClock() = default;
  virtual time_point now() = 0;
  // Blocks on `wake` until it is notified or, when given, `deadline` has come. `lock` is held on
  // entry and on return; the caller checks again what it waits for, so returning early is fine.
  virtual void wait(std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
                    std::optional<time_point> deadline) = 0;
};

// The steady clock, waiting for real.
InputClock& steady_input_clock();

// From this many events waiting on, a pointer move sent joins the moves at the queue's end: an
// absolute move replaces them, a relative one adds to the relative move there.
inline constexpr std::size_t kCoalesceMovesFrom = 256;

namespace detail {
struct InputQueue;
}

class InputSender {
 public:
  InputSender(const InputSender& other);
  InputSender& operator=(const InputSender& other);
  InputSender(InputSender&& other) noexcept;
  InputSender& operator=(InputSender&& other) noexcept;
  ~InputSender();

  // Never blocks. False when the input thread is gone; the event is then dropped. A pointer move
  // may be folded into those waiting (see kCoalesceMovesFrom).
  bool send(InputEvent event) const;

 private:
  friend std::pair<InputSender, class InputReceiver> make_input_channel();
  explicit InputSender(std::shared_ptr<detail::InputQueue> queue);
  void release();
  std::shared_ptr<detail::InputQueue> queue_;
};

class InputReceiver {
 public:
  enum class Outcome { Event, TimedOut, Closed };
  struct Received {
    Outcome outcome = Outcome::Closed;
    InputEvent event;  // set for Outcome::Event
  };

  InputReceiver(InputReceiver&& other) noexcept;
  InputReceiver& operator=(InputReceiver&& other) noexcept;
  InputReceiver(const InputReceiver&) = delete;
  InputReceiver& operator=(const InputReceiver&) = delete;
  ~InputReceiver();

  // The next event, in sending order. Without a deadline it waits for one for as long as any
  // sender exists; with one it gives up at the deadline, at once when that has passed. Closed
  // once every sender is gone and every event sent has been taken.
  Received receive(InputClock& clock, std::optional<InputClock::time_point> deadline);

 private:
  friend std::pair<InputSender, InputReceiver> make_input_channel();
  explicit InputReceiver(std::shared_ptr<detail::InputQueue> queue);
  std::shared_ptr<detail::InputQueue> queue_;
};

std::pair<InputSender, InputReceiver> make_input_channel();

}  // namespace zk::media
