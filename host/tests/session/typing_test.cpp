#include <gtest/gtest.h>

#include "session_harness.hpp"
#include "zk/media/input_event.hpp"
#include "zk/proto/key_codes.hpp"
#include "zorvik/host/session/typing.hpp"

namespace zorvik::host::session {
namespace {

using zk::proto::CharKey;
using zk::proto::Key;

TEST(TypingStrokes, TypesAsciiSkipsCarriageReturnsAndCountsWhatItLeavesOut) {
  auto typed = typing_strokes("a\r\nB");
  EXPECT_EQ(typed.strokes,
            (std::vector<CharKey>{{Key::A, false}, {Key::Enter, false}, {Key::B, true}}));
  EXPECT_EQ(typed.left_out, 0u);

  typed = typing_strokes("h\xc3\xa9llo");
  EXPECT_EQ(typed.strokes.size(), 4u);
  EXPECT_EQ(typed.left_out, 1u);

  typed = typing_strokes(std::string(25'000, 'x'));
  EXPECT_EQ(typed.strokes.size(), 20'000u);
  EXPECT_EQ(typed.left_out, 0u);

  // Carriage returns count among the 20,000 looked at, but not as left out.
  typed = typing_strokes(std::string(20'000, '\r') + "x");
  EXPECT_TRUE(typed.strokes.empty());
  EXPECT_EQ(typed.left_out, 0u);

  typed = typing_strokes("");
  EXPECT_TRUE(typed.strokes.empty());
  EXPECT_EQ(typed.left_out, 0u);

  // A character beyond the limit is neither typed nor counted.
  typed = typing_strokes(std::string(19'999, 'x') + "\xe2\x82\xac\xe2\x82\xac");
  EXPECT_EQ(typed.strokes.size(), 19'999u);
  EXPECT_EQ(typed.left_out, 1u);
}

TEST(Typist, TypesTextsInTurnAndDropsEverythingQueuedOnceControlGoes) {
  auto [sender, receiver] = zk::media::make_input_channel();
  auto in_control = std::make_shared<std::atomic<bool>>(true);
  auto gate = std::make_shared<testing::GateClock>(4);  // two keys, then it waits in the third
  std::optional<Typist> typist(std::in_place, sender, in_control, gate);
  ASSERT_EQ(*typist->type_text("abc"), 0u);
  ASSERT_EQ(*typist->type_text("xyz"), 0u);
  ASSERT_TRUE(gate->wait_blocked());
  in_control->store(false);
  gate->open();
  // One release of everything for each text queued, and one more once the typist sees that
  // control went.
  std::vector<std::string> got;
  int release_alls = 0;
  while (release_alls < 3) {
    auto r = receiver.receive(zk::media::steady_input_clock(), std::nullopt);
    ASSERT_EQ(r.outcome, zk::media::InputReceiver::Outcome::Event);
    if (std::holds_alternative<zk::media::input::ReleaseAll>(r.event)) {
      ++release_alls;
    } else if (const auto* k = std::get_if<zk::media::input::Key>(&r.event)) {
      got.push_back(std::string(zk::proto::key_name(k->key)) + (k->down ? " down" : " up"));
    }
  }
  // Control back: nothing that was queued is typed now.
  in_control->store(true);
  typist.reset();
  { auto drop = std::move(sender); }
  for (;;) {
    auto r = receiver.receive(zk::media::steady_input_clock(), std::nullopt);
    if (r.outcome == zk::media::InputReceiver::Outcome::Closed) break;
    if (const auto* k = std::get_if<zk::media::input::Key>(&r.event))
      got.push_back(std::string(zk::proto::key_name(k->key)) + (k->down ? " down" : " up"));
  }
  EXPECT_EQ(got, (std::vector<std::string>{"A down", "A up", "B down", "B up", "C down", "C up"}));
}

}  // namespace
}  // namespace zorvik::host::session
