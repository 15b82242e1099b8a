#include "zorvik/host/session/typing.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "zk/base/thread_name.hpp"
#include "zk/base/utf8.hpp"

namespace zorvik::host::session {

namespace input = zk::media::input;
using zk::proto::CharKey;
using zk::proto::Key;

TypedText typing_strokes(std::string_view text) {
  TypedText typed;
  std::uint64_t counted = 0;
  std::size_t looked_at = 0;
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end && looked_at < kTypedCharacters) {
    ++looked_at;
    // Only ASCII can be typed: any longer sequence, or a stray byte, is one character left out.
    const std::size_t length = std::max<std::size_t>(zk::base::utf8_sequence_length(p, end), 1);
    const char32_t c = length == 1 ? *p : char32_t{0xFFFD};
    p += length;
    if (c == U'\r') continue;
    ++counted;
    if (auto stroke = zk::proto::macro_char_key(c)) typed.strokes.push_back(*stroke);
  }
  typed.left_out = counted - typed.strokes.size();
  return typed;
}

struct Typist::State {
  zk::media::InputSender input;
  SharedFlag in_control;
  std::shared_ptr<ThreadClock> clock;

  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::vector<CharKey>> texts;
  // Moves with every cancel; a text queued before it is not typed further.
  std::uint64_t generation = 0;
  bool closed = false;
  bool running = false;

  void cancel_all() {
    std::lock_guard lock(mutex);
    ++generation;
    texts.clear();
  }

  bool current(std::uint64_t gen) {
    std::lock_guard lock(mutex);
    return gen == generation && !closed;
  }

  void run() {
    for (;;) {
      std::vector<CharKey> strokes;
      std::uint64_t gen = 0;
      {
        std::unique_lock lock(mutex);
        wake.wait(lock, [&] { return closed || !texts.empty(); });
        if (closed) return;
        strokes = std::move(texts.front());
        texts.pop_front();
        gen = generation;
      }
      for (const CharKey& stroke : strokes) {
        if (!current(gen)) break;
        if (!in_control->load()) {
          // Control went: nothing queued so far is typed, now or once control is back, and
          // nothing typed stays down.
          cancel_all();
          (void)input.send(input::ReleaseAll{});
          break;
        }
        // A failed send means the input thread has gone; the keys are dropped.
        if (stroke.shift) (void)input.send(input::Key{Key::Shift, true});
        (void)input.send(input::Key{stroke.key, true});
        clock->block_for(kTypedKeyHold);
        (void)input.send(input::Key{stroke.key, false});
        if (stroke.shift) (void)input.send(input::Key{Key::Shift, false});
        clock->block_for(kTypedKeyGap);
      }
    }
  }
};

Typist::Typist(zk::media::InputSender input, SharedFlag in_control,
               std::shared_ptr<ThreadClock> clock)
    : state_(std::make_shared<State>(std::move(input), std::move(in_control), std::move(clock))) {}

Typist::~Typist() {
  std::lock_guard lock(state_->mutex);
  state_->closed = true;
  state_->texts.clear();
  state_->wake.notify_all();
}

zk::Result<std::uint64_t> Typist::type_text(std::string_view text) {
  TypedText typed = typing_strokes(text);
  (void)state_->input.send(input::ReleaseAll{});
  std::lock_guard lock(state_->mutex);
  if (!state_->running) {
    try {
      zk::base::spawn_named("zorvik-typing", [state = state_] { state->run(); }).detach();
    } catch (const std::system_error& e) {
      return zk::fail(zk::os_error(e.code().value()).context("start typing"));
    }
    state_->running = true;
  }
  state_->texts.push_back(std::move(typed.strokes));
  state_->wake.notify_all();
  return typed.left_out;
}

void Typist::cancel() {
  state_->cancel_all();
}

}  // namespace zorvik::host::session
