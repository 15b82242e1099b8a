// The stop signal of the host's network services: one yes/no value, no at first, with change
// notification. One sender, which the host keeps; one receiver per service task. A receiver
// waits until the value changed since it last looked, or until the sender is gone.
#pragma once

#include <cstdint>
#include <memory>

#include <boost/asio/awaitable.hpp>

namespace zorvik::host {

namespace detail {
struct StopState;
struct StopWaker;
}  // namespace detail

class StopReceiver {
 public:
  StopReceiver(const StopReceiver& other);
  StopReceiver& operator=(const StopReceiver&) = delete;
  StopReceiver(StopReceiver&&) noexcept;
  StopReceiver& operator=(StopReceiver&&) noexcept;
  ~StopReceiver();

  // The value now: yes means stop.
  bool is_set() const;
  // Whether the sender still exists.
  bool sender_alive() const;
  // True when the value changed since this receiver last looked (it looks now); false when the
  // sender is gone without a change. A cancelled wait ends early with false.
  boost::asio::awaitable<bool> changed();

 private:
  friend class StopSignal;
  StopReceiver(std::shared_ptr<detail::StopState> state);
  std::shared_ptr<detail::StopState> state_;
  std::shared_ptr<detail::StopWaker> waker_;
  std::uint64_t seen_ = 0;
};

class StopSignal {
 public:
  StopSignal();
  StopSignal(StopSignal&&) noexcept;
  StopSignal& operator=(StopSignal&&) noexcept;
  StopSignal(const StopSignal&) = delete;
  StopSignal& operator=(const StopSignal&) = delete;
  // Dropping the sender ends every wait on it.
  ~StopSignal();

  StopReceiver subscribe() const;
  // Sets the value and wakes every receiver.
  void set(bool stop);
  bool is_set() const;
  std::size_t receiver_count() const;

 private:
  void drop();
  std::shared_ptr<detail::StopState> state_;
};

}  // namespace zorvik::host
