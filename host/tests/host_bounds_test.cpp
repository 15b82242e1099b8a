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

// A handshake table filled as the case says, then one newcomer: which handshake makes room.
TEST(HostBounds, AFullTableDropsTheLeastAdvancedHandshakeForTheNewcomer) {
  const Instant t{};
  auto address = [](std::uint32_t i) {
    return asio::ip::address(asio::ip::make_address_v4(0x7F000000U + i));
  };
  struct Held {
    std::string name;
    std::uint32_t from = 0;
    Progress progress = Progress::Opened;
  };
  struct Case {
    std::string what;
    std::vector<Held> held;
    // Fills the rest of the table with handshakes of their own addresses: answering ones as many
    // as answer at once, then ones that sent nothing; or ones that sent nothing only.
    std::optional<Progress> fill;
    std::uint32_t newcomer = 0;
    // The handshake dropped for it, "" when none; "refused" when it is not admitted.
    std::string dropped;
  };
  const Case cases[] = {
      {"its address full: its own that sent nothing goes, though younger than one answering",
       {{"answering", 1, Progress::Answering}, {"silent", 1, Progress::Opened}},
       std::nullopt,
       1,
       "silent"},
      {"its address full of answering ones: refused",
       {{"a", 1, Progress::Answering}, {"b", 1, Progress::Answering}},
       std::nullopt,
       1,
       "refused"},
      {"all full: the oldest of all that sent nothing, never an older answering one",
       {{"answering", 2, Progress::Answering}, {"oldest silent", 3, Progress::Opened}},
       Progress::Opened,
       999,
       "oldest silent"},
      {"all full: its own address's before an older one of another",
       {{"older silent", 3, Progress::Opened}, {"own silent", 1, Progress::Opened}},
       Progress::Opened,
       1,
       "own silent"},
      {"all full: its own answering one stays, another's silent one goes",
       {{"own answering", 1, Progress::Answering}, {"other silent", 3, Progress::Opened}},
       Progress::Answering,
       1,
       "other silent"},
      {"room left: nobody goes", {{"silent", 2, Progress::Opened}}, std::nullopt, 999, ""},
  };
  for (const Case& c : cases) {
    FailedAttempts table;
    std::vector<std::pair<std::string, std::shared_ptr<zk::base::Notifier>>> notifiers;
    auto add = [&](const std::string& name, std::uint32_t from, Progress progress) {
      auto drop = std::make_shared<zk::base::Notifier>();
      auto admitted = table.admit(address(from), t, drop, kHandshakesPerAddress, progress);
      ASSERT_EQ(admitted.admission, Admission::Admitted) << c.what << ": " << name;
      ASSERT_TRUE(admitted.dropped.empty()) << c.what << ": " << name;
      notifiers.emplace_back(name, drop);
    };
    for (const Held& h : c.held)
      add(h.name, h.from, h.progress);
    for (std::uint32_t i = 100; c.fill && table.handshakes_under_way() < kHandshakesInAll; ++i) {
      const bool answers =
          c.fill == Progress::Answering && table.handshakes_answering() < kAnsweringInAll;
      add(fmt::format("filler {}", i), i, answers ? Progress::Answering : Progress::Opened);
    }
    auto newcomer = table.admit(address(c.newcomer), t, std::make_shared<zk::base::Notifier>());
    if (c.dropped == "refused") {
      EXPECT_EQ(newcomer.admission, Admission::TooManyHandshakes) << c.what;
      EXPECT_TRUE(newcomer.dropped.empty()) << c.what;
      continue;
    }
    ASSERT_EQ(newcomer.admission, Admission::Admitted) << c.what;
    std::vector<std::string> dropped;
    for (const auto& d : newcomer.dropped)
      for (const auto& [name, notifier] : notifiers)
        if (notifier == d) dropped.push_back(name);
    EXPECT_EQ(dropped,
              c.dropped.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.dropped})
        << c.what;
  }
}

TEST(HostBounds, AHandshakeThatSentAValidFirstMessageIsNoLongerDropped) {
  const Instant t{};
  const auto a = asio::ip::make_address("127.0.0.1");
  FailedAttempts table;
  auto first = table.admit(a, t, std::make_shared<zk::base::Notifier>());
  auto second = table.admit(a, t, std::make_shared<zk::base::Notifier>());
  table.set_answering(first.ticket);
  // The one that sent nothing goes; a dropped one's late release counts nothing.
  auto third = table.admit(a, t, std::make_shared<zk::base::Notifier>());
  ASSERT_EQ(third.admission, Admission::Admitted);
  ASSERT_EQ(third.dropped.size(), 1U);
  table.release_ticket(second.ticket, true, t);
  EXPECT_FALSE(table.too_many_failures(a, t));
  EXPECT_EQ(table.handshakes_under_way(), 2U);
  table.set_answering(third.ticket);
  EXPECT_EQ(table.admit(a, t, nullptr).admission, Admission::TooManyHandshakes);
  // Released, the two make room as handshakes of any address do.
  table.release_ticket(first.ticket, false, t);
  table.release_ticket(third.ticket, false, t);
  EXPECT_EQ(table.handshakes_under_way(), 0U);
}

// Many handshakes may wait for a first message, few answer at once: one more that would answer is
// to be ended, and stays one that makes room until it is; one answering from the start is refused.
TEST(HostBounds, AtMostThirtyTwoHandshakesAnswerAtOnce) {
  const Instant t{};
  auto address = [](std::uint32_t i) {
    return asio::ip::address(asio::ip::make_address_v4(0x7F000000U + i));
  };
  FailedAttempts table;
  std::vector<FailedAttempts::Admitted> held;
  std::vector<std::shared_ptr<zk::base::Notifier>> drops;
  for (std::uint32_t i = 0; i < kHandshakesInAll; ++i) {
    drops.push_back(std::make_shared<zk::base::Notifier>());
    held.push_back(table.admit(address(1 + i / 2), t, drops.back()));
    ASSERT_EQ(held.back().admission, Admission::Admitted) << i;
    ASSERT_TRUE(held.back().dropped.empty()) << i;
  }
  for (std::size_t i = 0; i < kAnsweringInAll; ++i)
    EXPECT_TRUE(table.set_answering(held[i].ticket)) << i;
  const auto one_more = held[kAnsweringInAll].ticket;
  EXPECT_FALSE(table.set_answering(one_more));
  EXPECT_EQ(table.handshakes_answering(), kAnsweringInAll);
  EXPECT_EQ(table.reserve(address(999), t), Admission::TooManyHandshakes);
  // The table is full: the one refused its answer is the oldest that sent nothing, and makes room.
  auto newcomer = table.admit(address(998), t, std::make_shared<zk::base::Notifier>());
  ASSERT_EQ(newcomer.admission, Admission::Admitted);
  ASSERT_EQ(newcomer.dropped.size(), 1U);
  EXPECT_EQ(newcomer.dropped.front(), drops[kAnsweringInAll]);
  EXPECT_EQ(table.handshakes_under_way(), kHandshakesInAll);
  // Once one answering ends, another may answer.
  table.release_ticket(held[0].ticket, false, t);
  EXPECT_TRUE(table.set_answering(held[kAnsweringInAll + 1].ticket));
  EXPECT_EQ(table.handshakes_answering(), kAnsweringInAll);
}

// The direct door's wrong passwords from all addresses share one budget: 30 at once, then one
// every 2 seconds; the relayed door's are not on it.
TEST(HostBounds, WrongPasswordsFromManyAddressesShareOneBudget) {
  Instant t{};
  auto address = [](std::uint32_t i) {
    return asio::ip::address(asio::ip::make_address_v4(0x0A000000U + i));
  };
  FailedAttempts table;
  std::uint32_t next = 1;
  // One guess from each new address, as 200 addresses would.
  auto guess = [&] {
    const auto from = address(next++);
    const Admission admission = table.reserve(from, t);
    if (admission == Admission::Admitted) table.release(from, true, t);
    return admission;
  };
  for (std::uint32_t i = 0; i < kGuessesInAll; ++i)
    ASSERT_EQ(guess(), Admission::Admitted) << i;
  EXPECT_EQ(guess(), Admission::TooManyFailuresInAll);
  EXPECT_EQ(table.budget_free_at(t), t + kGuessRefill);
  // The relayed door, and an address that is refused anyway, keep their own rules.
  EXPECT_EQ(table.reserve(asio::ip::address_v4::any(), t, kRelayedPasswordHandshakes),
            Admission::Admitted);
  // Refused connections cost nothing: after 2 s the next guess is taken, then none until 2 s more.
  t += kGuessRefill - std::chrono::milliseconds(1);
  EXPECT_EQ(guess(), Admission::TooManyFailuresInAll);
  t += std::chrono::milliseconds(1);
  EXPECT_EQ(guess(), Admission::Admitted);
  EXPECT_EQ(guess(), Admission::TooManyFailuresInAll);
  // A minute of guessing from ever new addresses: 30 in it.
  std::size_t taken = 0;
  for (int step = 0; step < 600; ++step) {
    t += std::chrono::milliseconds(100);
    taken += guess() == Admission::Admitted ? 1 : 0;
  }
  EXPECT_EQ(taken, 30U);
  // Once the guessing stops, the password holder waits 2 s at most.
  EXPECT_LE(*table.budget_free_at(t), t + kGuessRefill);

  // Guesses already under way when the budget runs out still count, and are paid back first.
  FailedAttempts parallel;
  const Instant u{};
  for (std::uint32_t i = 0; i < kGuessesInAll - 1; ++i) {
    ASSERT_EQ(parallel.reserve(address(i), u), Admission::Admitted);
    parallel.release(address(i), true, u);
  }
  std::vector<asio::ip::address> under_way;
  for (std::uint32_t i = 1000; under_way.size() < kAnsweringInAll; ++i) {
    ASSERT_EQ(parallel.reserve(address(i), u), Admission::Admitted);
    under_way.push_back(address(i));
  }
  for (const auto& from : under_way)
    parallel.release(from, true, u);
  EXPECT_EQ(parallel.budget_free_at(u), u + kGuessRefill * static_cast<int>(kAnsweringInAll));
}

}  // namespace
}  // namespace zorvik::host::testing
