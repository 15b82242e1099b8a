// The host's chat relay: text and pictures both ways, notes, transcripts, session logs and the
// numbered history.
#include <gtest/gtest.h>

#include "host_test_support.hpp"
#include "log_capture.hpp"

namespace zorvik::host::testing {
namespace {

using zk::proto::AccessLevel;
using Bytes = std::vector<std::uint8_t>;

Bytes png(std::size_t size) {
  Bytes b(size, 0x00);
  const std::uint8_t head[] = {0x89, 0x50, 0x4E, 0x47};
  std::copy(head, head + std::min<std::size_t>(4, size), b.begin());
  return b;
}

std::vector<std::string> history(const Host& host) {
  std::vector<std::string> out;
  for (const ChatLine& l : host.chat_lines()) {
    out.push_back(fmt::format("{} #{} {}{}{}: {}{}", l.seq, l.session, l.peer,
                              l.mine ? " mine" : "", l.note ? " note" : "", l.text,
                              l.picture ? " [picture]" : ""));
  }
  return out;
}

settings::Config logged_config() {
  settings::DevicePolicy policy;
  policy.keep_logs = true;
  settings::Config config = test_config();
  config.server = enrolled_link(policy);
  config.chat_name = "  Mia  ";
  return config;
}

TEST(HostChat, TextBothWaysIsKeptThreeTimes) {
  TestHost h(logged_config());
  h.add("Ana", AccessLevel::Control);
  h.take_events();
  h.journal->take();
  h.host->send_chat(h["Ana"].id, "hi *there*");
  h.host->post_event(events::Chat{"Ana", "hello", h["Ana"].id});
  EXPECT_EQ(h["Ana"].take(), std::vector<std::string>{"Chat hi *there*"});
  // What the person here sends is not announced; a session's line is.
  EXPECT_EQ(h.take_events(), std::vector<std::string>{"Chat 1 Ana: hello"});
  EXPECT_EQ(h.journal->take(), (std::vector<std::string>{
                                   "chat Ana: store in (none)",
                                   "chat Ana: message You: hi *there*",
                                   "log 1: 4 Mia: hi *there*",
                                   "chat Ana: message Ana: hello",
                                   "log 1: 4 Ana: hello",
                               }));
  EXPECT_EQ(history(*h.host),
            (std::vector<std::string>{"1 #1 Ana mine: hi *there*", "2 #1 Ana: hello"}));
  // Gone: no trace at all.
  h.host->end_session(h["Ana"].id);
  h.journal->take();
  h.host->send_chat(h["Ana"].id, "still there?");
  EXPECT_TRUE(h.journal->take().empty());
  EXPECT_EQ(history(*h.host).size(), 2U);
}

// A name saved during a session reaches it: the helper's panel shows the name just typed.
TEST(HostChat, ANameChangedDuringASessionIsAnnouncedToIt) {
  TestHost h;
  h.add("Ana", AccessLevel::Control);
  h.add("Old", AccessLevel::Control, 6);
  h["Ana"].take();
  h["Old"].take();
  ASSERT_TRUE(
      h.host->settings().update([](settings::Config& config) { config.chat_name = "  Anna "; }));
  h.host->announce_chat_name();
  EXPECT_EQ(h["Ana"].take(), std::vector<std::string>{"ChatName Anna"});
  // Too old to know the message.
  EXPECT_TRUE(h["Old"].take().empty());
  // None any more: what the panel shows is cleared.
  ASSERT_TRUE(h.host->settings().update([](settings::Config& config) { config.chat_name = ""; }));
  h.host->announce_chat_name();
  EXPECT_EQ(h["Ana"].take(), std::vector<std::string>{"ChatName  "});
}

TEST(HostChat, TheHistoryKeepsFiftyLinesAndNeverReusesANumber) {
  TestHost h;
  h.add("Ana", AccessLevel::Control);
  h.host->send_picture(h["Ana"].id, "first.png", png(10)).value();
  for (int i = 2; i <= 51; ++i)
    h.host->send_chat(h["Ana"].id, fmt::format("line {}", i));
  const auto lines = h.host->chat_lines();
  ASSERT_EQ(lines.size(), kChatHistoryLines);
  EXPECT_EQ(lines.front().seq, 2U);
  EXPECT_EQ(lines.back().seq, 51U);
  // Line 1's picture file is still on disk, but line 1 is gone.
  EXPECT_EQ(h.host->chat_picture(1), std::nullopt);
  EXPECT_EQ(h.host->chat_picture(2), std::nullopt);
}

TEST(HostChat, WhichPicturesPass) {
  struct Case {
    const char* name;
    Bytes bytes;
    bool accepted;
  };
  Bytes jpeg_head = {0xFF, 0xD8};
  Bytes gif = {'G', 'I', 'F', '8', '9', 'a'};
  Bytes big_png = png(kMaxChatPicture);
  Bytes too_big = png(kMaxChatPicture + 1);
  const Case cases[] = {
      {"JPEG start alone", jpeg_head, true},
      {"PNG start and anything", png(5), true},
      {"921600 bytes", big_png, true},
      {"921601 bytes", too_big, false},
      {"GIF", gif, false},
      {"one byte", Bytes{0xFF}, false},
      {"nothing", Bytes{}, false},
      {"three PNG bytes", Bytes{0x89, 0x50, 0x4E}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestHost h;
    h.add("Ana", AccessLevel::Control);
    h.take_events();
    auto sent = h.host->send_picture(h["Ana"].id, "p.png", c.bytes);
    EXPECT_EQ(sent.has_value(), c.accepted);
    if (!sent) {
      EXPECT_EQ(sent.error().chained_text(), "not a PNG or JPEG picture, or too large");
    }
    h.host->chat_picture_from_viewer(h["Ana"].id, "Ana", "q.png", c.bytes);
    EXPECT_EQ(h.take_events().size(), c.accepted ? 1U : 0U);
    EXPECT_EQ(h.host->chat_lines().size(), c.accepted ? 2U : 0U);
  }
}

TEST(HostChat, PicturesFromHereNeedProtocolFifteen) {
  TestHost h;
  h.add("Old", AccessLevel::Control, 14);
  h.add("New", AccessLevel::Control, 15);
  auto refused = h.host->send_picture(h["Old"].id, "p.png", png(8));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().chained_text(),
            "Old's Zorvik is too old for pictures from this computer: it needs 0.41 or later");
  EXPECT_TRUE(h["Old"].take().empty());
  h.host->send_chat(h["Old"].id, "text has no version limit");
  EXPECT_EQ(h["Old"].take(), std::vector<std::string>{"Chat text has no version limit"});
  ASSERT_TRUE(h.host->send_picture(h["New"].id, "p.png", png(8)));
  EXPECT_EQ(h["New"].take(), std::vector<std::string>{"ChatPicture p.png 8"});
  auto gone = h.host->send_picture(99, "p.png", png(8));
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().chained_text(), "they are no longer connected");
}

TEST(HostChat, PicturesAreKeptAndFetchedByLine) {
  TestHost h(logged_config());
  h.add("Ana", AccessLevel::Control);
  h.take_events();
  h.journal->take();
  const Bytes picture = png(64);
  ASSERT_TRUE(h.host->send_picture(h["Ana"].id, "mine.png", picture));
  h.host->chat_picture_from_viewer(h["Ana"].id, "Ana", "theirs.png", picture);
  const auto lines = h.host->chat_lines();
  ASSERT_EQ(lines.size(), 2U);
  ASSERT_TRUE(lines[0].picture && lines[1].picture);
  EXPECT_EQ(lines[0].text,
            fmt::format("📎 sent a picture: mine.png (kept in {})", lines[0].picture->string()));
  EXPECT_EQ(lines[1].text,
            fmt::format("📎 sent a picture: theirs.png (kept in {})", lines[1].picture->string()));
  EXPECT_EQ(h.take_events(), std::vector<std::string>{"Chat 1 Ana: " + lines[1].text});
  EXPECT_EQ(h.journal->take(), (std::vector<std::string>{
                                   "log 1: picture Mia: mine.png (64 bytes)",
                                   "chat Ana: store in (none)",
                                   "chat Ana: picture You: mine.png (64 bytes)",
                                   "log 1: picture Ana: theirs.png (64 bytes)",
                                   "chat Ana: picture Ana: theirs.png (64 bytes)",
                               }));
  auto fetched = h.host->chat_picture(lines[1].seq);
  ASSERT_TRUE(fetched);
  EXPECT_EQ(fetched->first, "002 theirs.png");
  EXPECT_EQ(fetched->second, picture);
  std::filesystem::remove(*lines[1].picture);
  EXPECT_EQ(h.host->chat_picture(lines[1].seq), std::nullopt);
  // A file name that is no UTF-8 comes back readable.
  ASSERT_TRUE(h.host->send_picture(h["Ana"].id, "bad\xFF.png", picture));
  fetched = h.host->chat_picture(h.host->chat_lines().back().seq);
  ASSERT_TRUE(fetched);
  EXPECT_EQ(fetched->first, "003 bad\xEF\xBF\xBD.png");
}

TEST(HostChat, WhenNothingCanBeKeptTheChatGoesOn) {
  TestHost h;
  h.add("Ana", AccessLevel::Control);
  h.take_events();
  *h.fail_chat = true;
  platform_test::LogCapture log;
  ASSERT_TRUE(h.host->send_picture(h["Ana"].id, "mine.png", png(8)));
  h.host->chat_picture_from_viewer(h["Ana"].id, "Ana", "theirs.png", png(8));
  h.host->send_chat(h["Ana"].id, "hello");
  EXPECT_EQ(h["Ana"].take(), (std::vector<std::string>{"ChatPicture mine.png 8", "Chat hello"}));
  EXPECT_EQ(history(*h.host), (std::vector<std::string>{
                                  "1 #1 Ana mine: 📎 sent a picture: mine.png",
                                  "2 #1 Ana: 📎 sent a picture: theirs.png (it could not be kept)",
                                  "3 #1 Ana mine: hello",
                              }));
  EXPECT_EQ(log.matching("session 1: cannot keep the chat: disk full").size(), 3U);
}

TEST(HostChat, NotesWaitForTheFirstChatLine) {
  TestHost h(logged_config());
  h.add("Ana", AccessLevel::Control);
  h.take_events();
  h.journal->take();
  h.host->record_note(h["Ana"].id, "Ana", "first note");
  h.host->record_note(h["Ana"].id, "Ana", "second note");
  // Logged at once, kept nowhere else yet.
  EXPECT_EQ(h.journal->take(),
            (std::vector<std::string>{"log 1: 6 Ana: first note", "log 1: 6 Ana: second note"}));
  EXPECT_TRUE(h.take_events().empty());
  EXPECT_TRUE(h.host->chat_lines().empty());
  h.host->post_event(events::Chat{"Ana", "hello", h["Ana"].id});
  EXPECT_EQ(h.take_events(), (std::vector<std::string>{"Note 1 first note", "Note 1 second note",
                                                       "Chat 1 Ana: hello"}));
  EXPECT_EQ(history(*h.host),
            (std::vector<std::string>{"1 #1 Ana note: first note", "2 #1 Ana note: second note",
                                      "3 #1 Ana: hello"}));
  // Now there is a transcript: a note is kept at once.
  h.host->record_note(h["Ana"].id, "Ana", "third note");
  EXPECT_EQ(h.take_events(), std::vector<std::string>{"Note 1 third note"});
  // Notes of a session that ends before it chats are dropped with it.
  h.add("Bo", AccessLevel::View);
  h.host->record_note(h["Bo"].id, "Bo", "never kept");
  h.host->end_session(h["Bo"].id);
  EXPECT_EQ(h.host->chat_lines().size(), 4U);
}

TEST(HostChat, ASessionMayHaveOnlySoMuchKept) {
  TestHost h;
  h.add("Ana", AccessLevel::Control);
  h.add("Bo", AccessLevel::Control);
  platform_test::LogCapture log;
  for (std::uint32_t i = 0; i < kMaxKeptPicturesPerSession; ++i)
    h.host->chat_picture_from_viewer(h["Ana"].id, "Ana", "small.png", png(4));
  EXPECT_EQ(h.host->chat_lines().size(), kChatHistoryLines);
  const std::uint64_t last = h.host->chat_lines().back().seq;
  h.host->chat_picture_from_viewer(h["Ana"].id, "Ana", "one-more.png", png(4));
  EXPECT_EQ(h.host->chat_lines().back().seq, last);
  EXPECT_EQ(log.matching("session 1: a chat picture beyond").size(), 1U);
  // By size: 113 of the largest fit in 100 MiB, the 114th does not.
  for (int i = 0; i < 113; ++i)
    h.host->chat_picture_from_viewer(h["Bo"].id, "Bo", "big.png", png(kMaxChatPicture));
  EXPECT_EQ(h.host->chat_lines().back().seq, last + 113);
  h.host->chat_picture_from_viewer(h["Bo"].id, "Bo", "big.png", png(kMaxChatPicture));
  EXPECT_EQ(h.host->chat_lines().back().seq, last + 113);
  // Pictures from here are not limited by it.
  ASSERT_TRUE(h.host->send_picture(h["Bo"].id, "mine.png", png(8)));
}

}  // namespace
}  // namespace zorvik::host::testing
