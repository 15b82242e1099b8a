// What one session can make the host state hold: its outgoing queue, its chat and notes, the
// drawing board and the handshakes under way stay within their bounds whatever a controller
// sends or fails to take.
#include <gtest/gtest.h>

#include "host_test_support.hpp"
#include "log_capture.hpp"

namespace zorvik::host::testing {
namespace {

using namespace std::chrono_literals;
using zk::proto::AccessLevel;

zk::proto::Mark mark(std::uint64_t id, std::size_t points = 2) {
  zk::proto::Mark m;
  m.id = id;
  m.points.assign(points, {0.25F, 0.5F});
  return m;
}

TEST(HostBounds, AControllerThatTakesNothingGetsNoDrawingsAndIsEndedOnceFarBehind) {
  TestHost h;
  h.add("Ana", AccessLevel::Control);
  TestSession& bo = h.add("Bo", AccessLevel::View);
  // Bo reads nothing. Drawings by others are dropped for Bo once its queue is at the cap.
  for (std::uint64_t id = 1; id <= kMessageQueueCap + 300; ++id)
    h.host->annotate(AnnotateSource{h["Ana"].id, "Ana"}, mark(id));
  EXPECT_EQ(bo.queue->size(), kMessageQueueCap);
  EXPECT_FALSE(bo.disconnect->try_wait());
  // What may not be dropped piles up only to the limit; then the session is told to end, once.
  for (std::size_t i = 0; i < 2 * kMessageQueueLimit; ++i)
    h.host->send_chat(bo.id, "are you there?");
  EXPECT_EQ(bo.queue->size(), kMessageQueueLimit);
  EXPECT_TRUE(bo.disconnect->try_wait());
  EXPECT_FALSE(bo.disconnect->try_wait());
  // Ana drew them all: none came back to her.
  EXPECT_TRUE(h["Ana"].take().empty());
}

TEST(HostBounds, LongChatLinesAndNotesAreCut) {
  struct Case {
    const char* what;
    std::function<void(TestHost&, std::uint64_t, std::string)> send;
  };
  const Case cases[] = {
      {"from the controller",
       [](TestHost& h, std::uint64_t id, std::string text) {
         h.host->post_event(events::Chat{"Ana", std::move(text), id});
       }},
      {"from here", [](TestHost& h, std::uint64_t id,
                       std::string text) { h.host->send_chat(id, std::move(text)); }},
      {"a note",
       [](TestHost& h, std::uint64_t id, std::string text) {
         h.host->post_event(events::Chat{"Ana", "hello", id});
         h.host->record_note(id, "Ana", std::move(text));
       }},
  };
  for (const Case& c : cases) {
    TestHost h;
    h.add("Ana", AccessLevel::Control);
    // Four MiB of two-byte characters: cut between characters, never inside one.
    std::string text;
    for (std::size_t i = 0; i < 2 * 1024 * 1024; ++i)
      text += "é";
    c.send(h, h["Ana"].id, text);
    const auto lines = h.host->chat_lines();
    ASSERT_FALSE(lines.empty()) << c.what;
    std::string expected;
    for (std::size_t i = 0; i < kMaxChatChars; ++i)
      expected += "é";
    expected += "…";
    EXPECT_EQ(lines.back().text, expected) << c.what;
  }
  // A short line is left as it is.
  EXPECT_EQ(cut_chat_text("short"), "short");
  EXPECT_EQ(cut_chat_text(std::string(kMaxChatChars, 'x')), std::string(kMaxChatChars, 'x'));
}

TEST(HostBounds, NotesWaitingForATranscriptAreBoundedInCountAndBytes) {
  struct Case {
    std::size_t count;
    std::size_t size;
    std::size_t kept;
  };
  const Case cases[] = {
      {300, 1024 * 1024, kMaxPendingNoteBytes / (kMaxChatChars + 3)},  // cut to 4,000 first
      {300, 10, kMaxPendingNotes},
  };
  for (const Case& c : cases) {
    zk::testsupport::LogCapture log;
    TestHost h;
    h.add("Ana", AccessLevel::View);
    for (std::size_t i = 0; i < c.count; ++i)
      h.host->record_note(h["Ana"].id, "Ana", std::string(c.size, 'n'));
    EXPECT_EQ(log.matching("later ones are dropped").size(), 1U) << c.size;
    h.host->post_event(events::Chat{"Ana", "hello", h["Ana"].id});
    std::size_t notes = 0;
    for (const ChatLine& l : h.host->chat_lines())
      notes += l.note ? 1 : 0;
    EXPECT_EQ(notes, std::min(c.kept, kChatHistoryLines - 1)) << c.size;
  }
}

TEST(HostBounds, TheBoardHoldsSoManyPointsInAll) {
  TestHost h;
  TestSession& ana = h.add("Ana", AccessLevel::Control);
  const std::size_t whole = Board::kMaxTotalPoints / Board::kMaxPoints;
  for (std::uint64_t id = 1; id <= whole; ++id)
    h.host->annotate(AnnotateSource{ana.id, "Ana"}, mark(id, Board::kMaxPoints));
  EXPECT_EQ(h.host->board().marks.size(), whole);
  // One point more is refused; replacing a mark with a smaller one makes room.
  h.host->annotate(AnnotateSource{ana.id, "Ana"}, mark(whole + 1, 1));
  EXPECT_EQ(h.host->board().marks.size(), whole);
  h.host->annotate(AnnotateSource{ana.id, "Ana"}, mark(1, 1));
  h.host->annotate(AnnotateSource{ana.id, "Ana"}, mark(whole + 1, 1));
  EXPECT_EQ(h.host->board().marks.size(), whole + 1);

  // A reader that holds the board's number gets nothing; another gets the board.
  const std::uint64_t seq = h.host->board().seq;
  EXPECT_FALSE(h.host->board_unless_at(seq).has_value());
  ASSERT_TRUE(h.host->board_unless_at(seq - 1).has_value());
  EXPECT_EQ(h.host->board_unless_at(std::nullopt)->seq, seq);
}

TEST(HostBounds, ASessionsFarewellEraseNamesOnlyItsMarksStillStanding) {
  struct Case {
    const char* what;
    std::function<void(TestHost&)> between;
    std::vector<std::uint64_t> farewell;
  };
  const Case cases[] = {
      {"it erased one",
       [](TestHost& h) {
         h.host->annotate(AnnotateSource{h["Ana"].id, "Ana"}, zk::proto::Erase{{1}});
       },
       {2, 3}},
      {"the board was cleared here",
       [](TestHost& h) { h.host->annotate(std::nullopt, zk::proto::Clear{}); },
       {}},
      {"nothing happened", [](TestHost&) {}, {1, 2, 3}},
  };
  for (const Case& c : cases) {
    TestHost h;
    TestSession& ana = h.add("Ana", AccessLevel::Control);
    TestSession& bo = h.add("Bo", AccessLevel::View);
    for (std::uint64_t id = 1; id <= 3; ++id)
      h.host->annotate(AnnotateSource{ana.id, "Ana"}, mark(id));
    c.between(h);
    (void)bo.take();
    h.host->end_session(ana.id);
    std::vector<std::string> expected;
    if (!c.farewell.empty())
      expected.push_back(
          message_text(zk::proto::to_controller::Annotate{zk::proto::Erase{c.farewell}}));
    EXPECT_EQ(bo.take(), expected) << c.what;
  }
}

TEST(HostBounds, AFullTableDropsTheOldestIdleHandshakeForTheNewcomer) {
  const Instant t{};
  const auto a = asio::ip::make_address("127.0.0.1");
  auto address = [](std::uint32_t i) {
    return asio::ip::address(asio::ip::make_address_v4(0x7F000000U + i));
  };
  struct Held {
    FailedAttempts::Admitted admitted;
    std::shared_ptr<zk::base::Notifier> drop;
  };
  FailedAttempts table;
  auto admit = [&](const asio::ip::address& at, bool idle) {
    auto drop = std::make_shared<zk::base::Notifier>();
    Held held{table.admit(at, t, drop), drop};
    if (held.admitted.ticket != 0) table.set_idle(held.admitted.ticket, idle);
    return held;
  };
  // Two silent peers of one address: a third connection from it takes the older's place.
  Held first = admit(a, true);
  Held second = admit(a, true);
  Held third = admit(a, false);
  ASSERT_EQ(third.admitted.admission, Admission::Admitted);
  ASSERT_EQ(third.admitted.dropped.size(), 1U);
  EXPECT_EQ(third.admitted.dropped[0], first.drop);
  // The dropped one is released uncounted; its late release changes nothing.
  table.release_ticket(first.admitted.ticket, true, t);
  EXPECT_FALSE(table.too_many_failures(a, t));
  EXPECT_EQ(table.handshakes_under_way(), 2U);
  // A handshake at work is never dropped: with both of this address busy, a newcomer waits.
  table.set_idle(second.admitted.ticket, false);
  EXPECT_EQ(admit(a, true).admitted.admission, Admission::TooManyHandshakes);

  // Silent peers of many addresses: each newcomer drops the oldest idle one of all.
  std::vector<Held> silent;
  for (std::uint32_t i = 2; i < 2 + 2 * kHandshakesInAll; ++i)
    silent.push_back(admit(address(i), true));
  EXPECT_EQ(table.handshakes_under_way(), kHandshakesInAll);
  Held honest = admit(address(999), false);
  ASSERT_EQ(honest.admitted.admission, Admission::Admitted);
  ASSERT_EQ(honest.admitted.dropped.size(), 1U);
  EXPECT_EQ(table.handshakes_under_way(), kHandshakesInAll);
  // The two busy ones of 127.0.0.1 are still there.
  table.release_ticket(second.admitted.ticket, false, t);
  table.release_ticket(third.admitted.ticket, false, t);
  EXPECT_EQ(table.handshakes_under_way(), kHandshakesInAll - 2);
}

}  // namespace
}  // namespace zorvik::host::testing
