#include "zk/media/input_thread.hpp"

#include <optional>
#include <set>
#include <vector>

#include "zk/base/log.hpp"
#include "zk/media/x11_input.hpp"
#include "zk/proto/key_codes.hpp"

namespace zk::media {

namespace {

using std::chrono::milliseconds;
using time_point = InputClock::time_point;

constexpr std::string_view kTarget = "zk_media::input";
constexpr auto kDesktopCheckEvery = milliseconds(100);

bool never_repeats(proto::Key key) {
  return proto::is_modifier(key);
}

class InputThread {
 public:
  InputThread(InputBackend& backend, InputDesktop& desktop, InputClock& clock)
      : backend_(backend),
        desktop_(desktop),
        clock_(clock),
        repeat_(backend.key_repeat()),
        last_desktop_check_(clock.now() - std::chrono::seconds(1)) {}

  void run(InputReceiver& events) {
    for (;;) {
      auto received = events.receive(clock_, next_repeat_);
      if (received.outcome == InputReceiver::Outcome::Closed) break;
      if (received.outcome == InputReceiver::Outcome::TimedOut) {
        // The key is still held: press it again. Repeats are not news, so failures stay quiet.
        (void)backend_.inject_key(repeat_key_, true);
        next_repeat_ = clock_.now() + repeat_.timing.interval;
        continue;
      }
      handle(received.event);
    }
    release_all_held();
  }

 private:
  void handle(const InputEvent& event) {
    log::trace(kTarget, "input: {}", debug_text(event));
    follow_desktop();
    Status injected = std::visit([this](const auto& e) { return apply(e); }, event);
    if (!injected) log::debug(kTarget, "input injection failed: {}", injected.error());
  }

  void follow_desktop() {
    const time_point now = clock_.now();
    // A clock that went backwards counts as no time passed.
    if (now <= last_desktop_check_ || now - last_desktop_check_ < kDesktopCheckEvery) return;
    last_desktop_check_ = now;
    if (auto kind = desktop_.follow()) log::debug(kTarget, "input goes to {}", debug_text(*kind));
  }

  Status apply(const input::MoveAbs& e) { return backend_.inject_move_abs(e.x, e.y); }
  Status apply(const input::MoveRel& e) { return backend_.inject_move_rel(e.dx, e.dy); }
  Status apply(const input::Scroll& e) { return backend_.inject_scroll(e.dx, e.dy); }

  Status apply(const input::Button& e) {
    if (e.down) {
      pressed_buttons_.push_back(e.button);
    } else {
      std::erase(pressed_buttons_, e.button);
    }
    return backend_.inject_button(e.button, e.down);
  }

  Status apply(const input::Key& e) {
    if (e.down) {
      pressed_keys_.insert(e.key);
      if (!never_repeats(e.key) && !repeat_.system_repeats) {
        repeat_key_ = e.key;
        next_repeat_ = clock_.now() + repeat_.timing.delay;
      }
    } else {
      pressed_keys_.erase(e.key);
      if (next_repeat_ && repeat_key_ == e.key) next_repeat_.reset();
    }
    return backend_.inject_key(e.key, e.down);
  }

  Status apply(const input::SetBounds& e) {
    backend_.set_bounds(e.bounds);
    return {};
  }

  Status apply(const input::ReleaseAll&) {
    next_repeat_.reset();
    release_all_held();
    return {};
  }

  Status apply(const input::SkipKeyRemaps& e) {
    backend_.set_skip_key_remaps(e.on);
    return {};
  }

  // Keys before buttons; buttons oldest first, once per press. Failures change nothing here.
  void release_all_held() {
    for (proto::Key key : pressed_keys_)
      (void)backend_.inject_key(key, false);
    pressed_keys_.clear();
    for (proto::MouseButton button : pressed_buttons_)
      (void)backend_.inject_button(button, false);
    pressed_buttons_.clear();
  }

  InputBackend& backend_;
  InputDesktop& desktop_;
  InputClock& clock_;
  const KeyRepeatSettings repeat_;
  std::set<proto::Key> pressed_keys_;
  std::vector<proto::MouseButton> pressed_buttons_;
  proto::Key repeat_key_ = proto::Key::A;
  std::optional<time_point> next_repeat_;
  time_point last_desktop_check_;
};

}  // namespace

void input_thread_loop(Rect start_bounds, std::promise<Status> reply, InputReceiver events,
                       InputThreadOptions options) {
  InputClock& clock = options.clock != nullptr ? *options.clock : steady_input_clock();
  auto backend = options.open_backend ? options.open_backend() : open_x11_input_backend(nullptr);
  if (!backend) {
    reply.set_value(fail(std::move(backend.error())));
    return;
  }
  (*backend)->set_bounds(start_bounds);
  // Nobody may wait for the reply any more; the thread carries on regardless.
  reply.set_value({});

  InputDesktop desktop(std::move(options.desktops));
  InputThread thread(**backend, desktop, clock);
  thread.run(events);
}

}  // namespace zk::media
