#include "zk/client/key_tracker.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "zk/client/session_shared.hpp"

namespace zk::client {
namespace {

using namespace std::chrono_literals;
using Downs = std::vector<bool>;

constexpr std::uint8_t kA = 0;
constexpr std::uint8_t kB = 1;
constexpr std::uint8_t kLeftShift = 74;
constexpr std::uint8_t kRightMeta = 87;
constexpr std::uint8_t kCapsLock = 78;

const KeyOptions kSingle{true, false};
const KeyOptions kSingleAndHold{true, true};
const KeyOptions kPlain{false, true};

TEST(KeyTracker, PressesAndReleasesGiveTheirMessages) {
  const auto t0 = std::chrono::steady_clock::time_point(1000s);
  struct Case {
    const char* what;
    std::uint8_t key;
    bool down;
    KeyOptions options;
    Downs sent;
  };
  const Case cases[] = {
      {"single press", kA, true, kSingle, {true, false}},
      {"release without a press", kB, false, kSingleAndHold, {false}},
      {"modifier stays held", kLeftShift, true, kSingleAndHold, {true}},
      {"right Windows key stays held", kRightMeta, true, kSingle, {true}},
      {"caps lock is an ordinary key", kCapsLock, true, kSingle, {true, false}},
      {"plain mode press", kA, true, kPlain, {true}},
      {"plain mode release", kA, false, kPlain, {false}},
  };
  for (const auto& c : cases) {
    KeyTracker keys;
    EXPECT_EQ(keys.on_key(c.key, c.down, c.options, t0), c.sent) << c.what;
    EXPECT_TRUE(keys.due_long_presses(t0 + 10s).empty()) << c.what;
  }
}

TEST(KeyTracker, AKeyHeldForASecondIsPressedAgainOnce) {
  const auto t0 = std::chrono::steady_clock::time_point(1000s);
  KeyTracker keys;
  EXPECT_EQ(keys.on_key(kA, true, kSingleAndHold, t0), (Downs{true, false}));
  EXPECT_TRUE(keys.due_long_presses(t0 + 999ms).empty());
  // Exactly one second is due.
  EXPECT_EQ(keys.due_long_presses(t0 + 1s), (std::vector<std::uint8_t>{kA}));
  EXPECT_TRUE(keys.due_long_presses(t0 + 5s).empty());
  EXPECT_EQ(keys.on_key(kA, false, kSingleAndHold, t0 + 6s), Downs{false});
  EXPECT_TRUE(keys.due_long_presses(t0 + 10s).empty());
}

TEST(KeyTracker, APressAgainRestartsTheWaitAndClearForgetsHeldKeys) {
  const auto t0 = std::chrono::steady_clock::time_point(1000s);
  KeyTracker keys;
  keys.on_key(kA, true, kSingleAndHold, t0);
  keys.on_key(kA, true, kSingleAndHold, t0 + 800ms);
  EXPECT_TRUE(keys.due_long_presses(t0 + 1500ms).empty());
  EXPECT_EQ(keys.due_long_presses(t0 + 1800ms).size(), 1u);

  keys.on_key(kB, true, kSingleAndHold, t0);
  keys.clear();
  EXPECT_TRUE(keys.due_long_presses(t0 + 5s).empty());
  EXPECT_EQ(keys.on_key(kB, false, kSingleAndHold, t0 + 5s), Downs{false});

  // A press time after now is not due.
  keys.on_key(kA, true, kSingleAndHold, t0 + 10s);
  EXPECT_TRUE(keys.due_long_presses(t0).empty());
}

TEST(KeyThread, AHeldPressGoesStraightOntoTheQueueCountedAsInputUntilTheQueueCloses) {
  auto [outgoing, sent] = base::make_queue<proto::ControllerToHost>();
  auto keys = std::make_shared<KeyTracker>();
  auto shared = std::make_shared<SessionShared>();
  // Pressed two seconds ago: due at the thread's first look.
  keys->on_key(kA, true, kSingleAndHold, std::chrono::steady_clock::now() - 2s);
  std::thread thread(key_tick_loop, outgoing, keys, shared);
  outgoing.reset();
  auto pressed = sent.pop_wait();
  ASSERT_TRUE(pressed);
  EXPECT_EQ(*pressed, (proto::ControllerToHost{proto::to_host::KeyEvent{proto::Key::A, true}}));
  EXPECT_EQ(shared->input_queued.load(), 1u);
  // The writer has gone: the thread ends by itself.
  sent.close();
  thread.join();
  EXPECT_EQ(shared->input_queued.load(), 1u);
}

}  // namespace
}  // namespace zk::client
