#include "zk/media/input_channel.hpp"

#include <algorithm>
#include <deque>
#include <limits>

namespace zk::media {

namespace detail {

struct InputQueue {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<InputEvent> events;
  std::size_t senders = 0;
  bool receiver = true;
};

}  // namespace detail

namespace {

bool is_move(const InputEvent& event) {
  return std::holds_alternative<input::MoveAbs>(event) ||
         std::holds_alternative<input::MoveRel>(event);
}

std::int32_t saturating_add(std::int32_t a, std::int32_t b) {
  const std::int64_t sum = std::int64_t{a} + b;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      sum, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// Folds a pointer move into the moves at the queue's end: an absolute move leaves no trace of the
// moves before it, and relative moves add up. The end never holds more than an absolute move
// followed by a relative one. False: `event` is no move and was left alone.
bool coalesce_move(std::deque<InputEvent>& events, const InputEvent& event) {
  if (std::holds_alternative<input::MoveAbs>(event)) {
    while (!events.empty() && is_move(events.back()))
      events.pop_back();
    events.push_back(event);
    return true;
  }
  const auto* rel = std::get_if<input::MoveRel>(&event);
  if (rel == nullptr) return false;
  if (auto* last = events.empty() ? nullptr : std::get_if<input::MoveRel>(&events.back())) {
    last->dx = saturating_add(last->dx, rel->dx);
    last->dy = saturating_add(last->dy, rel->dy);
  } else {
    events.push_back(event);
  }
  return true;
}

class SteadyInputClock final : public InputClock {
 public:
  time_point now() override { return std::chrono::steady_clock::now(); }
  void wait(std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
            std::optional<time_point> deadline) override {
    if (deadline) {
      wake.wait_until(lock, *deadline);
    } else {
      wake.wait(lock);
    }
  }
};

}  // namespace

InputClock& steady_input_clock() {
  static SteadyInputClock clock;
  return clock;
}

std::pair<InputSender, InputReceiver> make_input_channel() {
  auto queue = std::make_shared<detail::InputQueue>();
  return {InputSender(queue), InputReceiver(queue)};
}

InputSender::InputSender(std::shared_ptr<detail::InputQueue> queue) : queue_(std::move(queue)) {
  std::lock_guard lock(queue_->mutex);
  ++queue_->senders;
}

InputSender::InputSender(const InputSender& other) : queue_(other.queue_) {
  if (queue_ == nullptr) return;
  std::lock_guard lock(queue_->mutex);
  ++queue_->senders;
}

InputSender& InputSender::operator=(const InputSender& other) {
  if (this != &other) {
    InputSender copy(other);
    *this = std::move(copy);
  }
  return *this;
}

InputSender::InputSender(InputSender&& other) noexcept : queue_(std::move(other.queue_)) {}

InputSender& InputSender::operator=(InputSender&& other) noexcept {
  if (this != &other) {
    release();
    queue_ = std::move(other.queue_);
  }
  return *this;
}

InputSender::~InputSender() {
  release();
}

void InputSender::release() {
  if (queue_ == nullptr) return;
  bool last = false;
  {
    std::lock_guard lock(queue_->mutex);
    last = --queue_->senders == 0;
  }
  if (last) queue_->wake.notify_all();
  queue_.reset();
}

bool InputSender::send(InputEvent event) const {
  if (queue_ == nullptr) return false;
  {
    std::lock_guard lock(queue_->mutex);
    if (!queue_->receiver) return false;
    // A controller may send moves faster than they can be injected; a backlog of them is folded
    // so that keys and buttons behind it are not held up for long. Those are never folded.
    if (queue_->events.size() < kCoalesceMovesFrom || !coalesce_move(queue_->events, event))
      queue_->events.push_back(std::move(event));
  }
  queue_->wake.notify_all();
  return true;
}

InputReceiver::InputReceiver(std::shared_ptr<detail::InputQueue> queue)
    : queue_(std::move(queue)) {}

InputReceiver::InputReceiver(InputReceiver&& other) noexcept : queue_(std::move(other.queue_)) {}

InputReceiver& InputReceiver::operator=(InputReceiver&& other) noexcept {
  if (this != &other) {
    InputReceiver old(std::move(*this));
    queue_ = std::move(other.queue_);
  }
  return *this;
}

InputReceiver::~InputReceiver() {
  if (queue_ == nullptr) return;
  std::lock_guard lock(queue_->mutex);
  queue_->receiver = false;
  queue_->events.clear();
}

InputReceiver::Received InputReceiver::receive(InputClock& clock,
                                               std::optional<InputClock::time_point> deadline) {
  if (queue_ == nullptr) return {};
  std::unique_lock lock(queue_->mutex);
  for (;;) {
    if (!queue_->events.empty()) {
      Received r{.outcome = Outcome::Event, .event = std::move(queue_->events.front())};
      queue_->events.pop_front();
      return r;
    }
    if (queue_->senders == 0) return {};
    if (deadline && clock.now() >= *deadline) return {.outcome = Outcome::TimedOut, .event = {}};
    clock.wait(lock, queue_->wake, deadline);
  }
}

}  // namespace zk::media
