#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "zk/media/input_channel.hpp"

namespace zk::media {
namespace {

using proto::Key;
using proto::MouseButton;
using Events = std::vector<InputEvent>;

// Everything waiting in the channel, in order.
Events drain(InputReceiver& receiver) {
  Events taken;
  for (;;) {
    auto received = receiver.receive(steady_input_clock(), steady_input_clock().now());
    if (received.outcome != InputReceiver::Outcome::Event) return taken;
    taken.push_back(std::move(received.event));
  }
}

Events events_after(const Events& all, std::size_t skip) {
  return Events(all.begin() + static_cast<std::ptrdiff_t>(std::min(skip, all.size())), all.end());
}

// The channel with a backlog of `backlog` key events (never folded) waiting, then `sent`.
Events through_backlog(std::size_t backlog, const Events& sent) {
  auto [sender, receiver] = make_input_channel();
  for (std::size_t i = 0; i < backlog; ++i)
    sender.send(input::Key{Key::A, i % 2 == 0});
  for (const auto& e : sent)
    sender.send(e);
  const Events all = drain(receiver);
  EXPECT_GE(all.size(), backlog);
  return events_after(all, backlog);
}

std::string texts(const Events& events) {
  std::string out;
  for (const auto& e : events)
    out += debug_text(e) + "; ";
  return out;
}

TEST(InputChannel, MovesFoldOnlyBehindABacklog) {
  constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
  struct Case {
    const char* name;
    std::size_t backlog;
    Events sent;
    Events kept;
  };
  const std::vector<Case> cases = {
      {"no backlog: every move kept",
       0,
       {input::MoveAbs{1, 1}, input::MoveAbs{2, 2}, input::MoveRel{1, 0}, input::MoveRel{1, 0}},
       {input::MoveAbs{1, 1}, input::MoveAbs{2, 2}, input::MoveRel{1, 0}, input::MoveRel{1, 0}}},
      {"short of the backlog: kept",
       kCoalesceMovesFrom - 2,
       {input::MoveAbs{1, 1}, input::MoveAbs{2, 2}},
       {input::MoveAbs{1, 1}, input::MoveAbs{2, 2}}},
      {"absolute moves: the last",
       kCoalesceMovesFrom,
       {input::MoveAbs{1, 1}, input::MoveAbs{2, 2}, input::MoveAbs{3, 4}},
       {input::MoveAbs{3, 4}}},
      {"relative moves add up",
       kCoalesceMovesFrom,
       {input::MoveRel{1, -2}, input::MoveRel{3, 5}, input::MoveRel{-10, 0}},
       {input::MoveRel{-6, 3}}},
      {"an absolute move ends the relative ones before it",
       kCoalesceMovesFrom,
       {input::MoveRel{1, 1}, input::MoveAbs{5, 5}, input::MoveRel{2, 0}, input::MoveRel{0, 3}},
       {input::MoveAbs{5, 5}, input::MoveRel{2, 3}}},
      {"an absolute move replaces an absolute and a relative one",
       kCoalesceMovesFrom,
       {input::MoveAbs{5, 5}, input::MoveRel{2, 0}, input::MoveAbs{7, 8}},
       {input::MoveAbs{7, 8}}},
      {"keys and buttons stay, in order, and moves do not fold across them",
       kCoalesceMovesFrom,
       {input::MoveAbs{1, 1}, input::Key{Key::B, true}, input::MoveAbs{2, 2},
        input::Button{MouseButton::Left, true}, input::MoveRel{1, 1}, input::MoveRel{1, 1},
        input::Button{MouseButton::Left, false}, input::Key{Key::B, false}},
       {input::MoveAbs{1, 1}, input::Key{Key::B, true}, input::MoveAbs{2, 2},
        input::Button{MouseButton::Left, true}, input::MoveRel{2, 2},
        input::Button{MouseButton::Left, false}, input::Key{Key::B, false}}},
      {"wheel turns and commands are not moves",
       kCoalesceMovesFrom,
       {input::Scroll{0, 1}, input::Scroll{0, 1}, input::MoveAbs{1, 1}, input::ReleaseAll{},
        input::MoveAbs{2, 2}},
       {input::Scroll{0, 1}, input::Scroll{0, 1}, input::MoveAbs{1, 1}, input::ReleaseAll{},
        input::MoveAbs{2, 2}}},
      {"a relative sum stops at the edge of the number",
       kCoalesceMovesFrom,
       {input::MoveRel{kMax, -kMax}, input::MoveRel{kMax, -kMax}},
       {input::MoveRel{kMax, std::numeric_limits<std::int32_t>::min()}}},
  };
  for (const auto& c : cases) {
    const Events kept = through_backlog(c.backlog, c.sent);
    EXPECT_EQ(kept, c.kept) << c.name << ": " << texts(kept);
  }
}

// A flood of moves leaves a short queue, and the key sent after it is close to its front.
TEST(InputChannel, AFloodOfMovesLeavesTheKeyBehindItNear) {
  auto [sender, receiver] = make_input_channel();
  constexpr int kMoves = 3'000'000;
  for (int i = 0; i < kMoves; ++i) {
    if (i % 2 == 0) {
      sender.send(input::MoveAbs{i % 1920, i % 1080});
    } else {
      sender.send(input::MoveRel{1, -1});
    }
  }
  sender.send(input::Key{Key::A, true});
  const Events all = drain(receiver);
  ASSERT_LE(all.size(), kCoalesceMovesFrom + 3);
  EXPECT_EQ(all.back(), InputEvent(input::Key{Key::A, true}));
  // The last moves still take the pointer where the controller left it.
  ASSERT_GE(all.size(), 3u);
  EXPECT_EQ(all[all.size() - 3],
            InputEvent(input::MoveAbs{(kMoves - 2) % 1920, (kMoves - 2) % 1080}));
  EXPECT_EQ(all[all.size() - 2], InputEvent(input::MoveRel{1, -1}));
}

}  // namespace
}  // namespace zk::media
