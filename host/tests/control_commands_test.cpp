// The session bar's commands and those about the people connected, each sent through the
// control client to a real host, with the exact replies and what changed in the host.
#include <gtest/gtest.h>

#include "control_test_support.hpp"
#include "log_capture.hpp"
#include "zk/base/base64.hpp"
#include "zk/proto/annotate_json.hpp"
#include "zk/proto/messages.hpp"

namespace zorvik::host::control::testing {
namespace {

using zk::proto::AccessLevel;

const std::string kMark =
    R"({"Mark":{"id":7,"author":"","tool":"Pen","color":[1,2,3,255],"width":0.004,)"
    R"("display":0,"points":[[0.1,0.2]],"text":""}})";

std::vector<std::uint8_t> png_bytes() {
  std::vector<std::uint8_t> bytes = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  bytes.resize(64, 0x42);
  return bytes;
}

std::optional<SessionSummary> summary_of(ControlHost& h, const TestSession& session) {
  for (auto& s : h.host->status().sessions) {
    if (s.id == session.id) return s;
  }
  return std::nullopt;
}

TEST(ControlCommands, BarTouchesAndByeForgetsTheBar) {
  ControlHost h;
  const HostStatus first = h.status("bar");
  EXPECT_TRUE(h.bar->alive);
  EXPECT_TRUE(first.bar);
  EXPECT_EQ(first.device_name, "");  // the status block is filled when the services start

  h.status("bar-bye");
  EXPECT_FALSE(h.bar->alive);
  EXPECT_TRUE(h.journal->take().empty());

  // People still connected keep their bar: it is started again.
  h.add("ann", AccessLevel::Control);
  h.journal->take();
  h.status("bar");
  const HostStatus bye = h.status("bar-bye");
  EXPECT_FALSE(h.bar->alive);
  EXPECT_EQ(bye.sessions.size(), 1u);
  EXPECT_EQ(h.journal->take(), std::vector<std::string>{"bar: ensure"});
}

TEST(ControlCommands, BoardAnswersNullOnlyForTheCurrentSequenceNumber) {
  ControlHost h;
  EXPECT_EQ(h.ask("board 0"), "null");
  EXPECT_EQ(h.ask("annotate " + kMark), "");
  const Board board = h.host->board();
  ASSERT_EQ(board.marks.size(), 1u);
  const std::string seq = std::to_string(board.seq);
  const std::string whole = zk::base::to_json(board).value();

  for (const std::string& current : {"board " + seq, "board +" + seq, "board  " + seq}) {
    EXPECT_EQ(h.ask(current), "null") << current;
  }
  for (const std::string& other :
       {std::string("board 0"), std::string("board"), std::string("board x"), "board " + seq + "0",
        "board -" + seq, std::string("board 99999999999999999999")}) {
    EXPECT_EQ(h.ask(other), whole) << other;
  }
}

TEST(ControlCommands, AnnotateAnswersAnEmptyLineWhateverItReads) {
  ControlHost h;
  for (const std::string& bad : {std::string("{"), std::string("\"Mark\""), std::string(""),
                                 std::string(R"({"Erase":"x"})")}) {
    EXPECT_EQ(h.ask("annotate " + bad), "") << bad;
  }
  EXPECT_TRUE(h.host->board().marks.empty());
  EXPECT_EQ(h.ask("annotate " + kMark), "");
  // Drawn here: nobody's name is put on it.
  ASSERT_EQ(h.host->board().marks.size(), 1u);
  EXPECT_EQ(h.host->board().marks[0].author, "");
  EXPECT_EQ(h.ask(R"(annotate "Clear")"), "");
  EXPECT_TRUE(h.host->board().marks.empty());
}

TEST(ControlCommands, ChatLinesWithTextAreSentUntrimmed) {
  ControlHost h;
  TestSession& ann = h.add("ann", AccessLevel::Control);
  ann.take();
  const std::string id = std::to_string(ann.id);

  h.status("bar-chat " + BarChat::serialize(BarChat{ann.id, "  hello  "}));
  h.status("chat " + id + " good  morning ");
  h.status("chat +" + id + " \xC2\xA0with a plus");
  EXPECT_EQ(ann.take(), (std::vector<std::string>{"Chat   hello  ", "Chat good  morning",
                                                  "Chat \xC2\xA0with a plus"}));

  // Blank texts, bad records, no space and no number send nothing.
  for (const std::string& nothing :
       {"bar-chat " + BarChat::serialize(BarChat{ann.id, " \t\xE3\x80\x80"}),
        std::string("bar-chat {"), "bar-chat " + id, "chat " + id, "chat " + id + "   ",
        "chat x" + id + " hi", std::string("chat  ") + id + " hi", std::string("chat")}) {
    h.status(nothing);
    EXPECT_TRUE(ann.take().empty()) << nothing;
  }
  // The status that comes back shows the line.
  const HostStatus status = h.status("bar-chat " + BarChat::serialize(BarChat{ann.id, "bye"}));
  ASSERT_FALSE(status.chat.empty());
  EXPECT_EQ(status.chat.back().text, "bye");
  EXPECT_TRUE(status.chat.back().mine);
}

TEST(ControlCommands, BarPictureGivesAKeptPictureOrNull) {
  ControlHost h;
  TestSession& ann = h.add("ann", AccessLevel::Control);
  h.host->send_chat(ann.id, "no picture here");
  h.host->chat_picture_from_viewer(ann.id, "ann", "cat.png", png_bytes());
  const auto lines = h.host->chat_lines();
  ASSERT_EQ(lines.size(), 2u);
  ASSERT_TRUE(lines[1].picture);

  const std::string answer = h.ask("bar-picture " + std::to_string(lines[1].seq));
  auto picture = BarPicture::deserialize(answer);
  ASSERT_TRUE(picture) << answer;
  EXPECT_EQ(picture->session, std::nullopt);
  EXPECT_EQ(picture->name, lines[1].picture->filename().string());
  EXPECT_EQ(picture->data, zk::base::base64_encode(png_bytes()));
  EXPECT_EQ(h.ask("bar-picture  +" + std::to_string(lines[1].seq)), answer);

  for (const std::string& none :
       {"bar-picture " + std::to_string(lines[0].seq), std::string("bar-picture 999"),
        std::string("bar-picture x"), std::string("bar-picture"), std::string("bar-picture -1")}) {
    EXPECT_EQ(h.ask(none), "null") << none;
  }
  // A kept file that is gone is no picture.
  std::filesystem::remove(*lines[1].picture);
  EXPECT_EQ(h.ask("bar-picture " + std::to_string(lines[1].seq)), "null");
}

TEST(ControlCommands, BarImageSendsAPictureOrSaysWhyNot) {
  ControlHost h;
  TestSession& ann = h.add("ann", AccessLevel::Control);
  TestSession& old = h.add("old", AccessLevel::Control, 14);
  ann.take();
  const std::string data = zk::base::base64_encode(png_bytes());
  auto image = [&](std::optional<std::uint64_t> to, std::string bytes) {
    return h.command("bar-image", BarPicture::serialize(BarPicture{to, "cat.png", bytes}));
  };

  const Reply nobody = image(std::nullopt, data);
  EXPECT_FALSE(nobody.ok);
  EXPECT_EQ(nobody.message, "to whom?");

  const Reply unread = h.command("bar-image", R"({"session":1,"name":"a.png"})");
  EXPECT_FALSE(unread.ok);
  EXPECT_EQ(unread.message, "bad picture: missing field `data` at line 1 column 28");

  const std::pair<std::string, std::string> bad_base64[] = {
      {"Zh==", "invalid last symbol 104, offset 1"},
      {"Zg=", "invalid input length"},
      {"Zm 9v", "invalid input length"},
      {"-_8=", "invalid byte 45, offset 0"},
      {" " + data.substr(1), "invalid byte 32, offset 0"},
  };
  for (const auto& [text, message] : bad_base64) {
    const Reply reply = image(ann.id, text);
    EXPECT_FALSE(reply.ok) << text;
    EXPECT_EQ(reply.message, message);
  }

  const Reply too_old = image(old.id, data);
  EXPECT_FALSE(too_old.ok);
  EXPECT_EQ(too_old.message, zk::proto::too_old_for_pictures_text("old"));
  const Reply not_png = image(ann.id, zk::base::base64_encode(std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_FALSE(not_png.ok);
  EXPECT_EQ(not_png.message, "not a PNG or JPEG picture, or too large");
  EXPECT_TRUE(ann.take().empty());

  const Reply sent = image(ann.id, data);
  EXPECT_TRUE(sent.ok);
  EXPECT_EQ(sent.message, "Sent");
  ASSERT_TRUE(sent.settings);
  EXPECT_EQ(ann.take(), std::vector<std::string>{"ChatPicture cat.png 64"});
}

TEST(ControlCommands, DisconnectTakesTheArgumentAsItIs) {
  ControlHost h;
  TestSession& ann = h.add("ann", AccessLevel::Control);
  const std::string id = std::to_string(ann.id);
  for (const std::string& nothing :
       {"disconnect  " + id, "disconnect " + id + "x", "disconnect ++" + id,
        std::string("disconnect +"), std::string("disconnect"), "disconnect -" + id}) {
    h.status(nothing);
    EXPECT_FALSE(ann.disconnect->try_wait()) << nothing;
  }
  h.status("disconnect +" + id);
  EXPECT_TRUE(ann.disconnect->try_wait());
  h.status("disconnect " + id + " ");  // trailing white space is gone with the line's
  EXPECT_TRUE(ann.disconnect->try_wait());
}

TEST(ControlCommands, BarControlGivesAndTakesBackOnlyOnOnAndOff) {
  ControlHost h;
  TestSession& ann = h.add("ann", AccessLevel::Control);
  const std::string id = std::to_string(ann.id);
  h.status("bar-control " + id + " on");
  EXPECT_EQ(summary_of(h, ann)->level, "control");
  for (const std::string& nothing :
       {"bar-control " + id + " On", "bar-control " + id + " yes", "bar-control " + id,
        std::string("bar-control x off"), "bar-control  " + id + " off"}) {
    h.status(nothing);
    EXPECT_EQ(summary_of(h, ann)->level, "control") << nothing;
  }
  h.status("bar-control " + id + "   off");
  EXPECT_EQ(summary_of(h, ann)->level, "view");
  h.status("bar-control +" + id + " on");
  EXPECT_EQ(summary_of(h, ann)->level, "control");
}

TEST(ControlCommands, BarClipboardSharesOnlyOnOn) {
  zk::testsupport::LogCapture log;
  ControlHost h;
  TestSession& ann = h.add("ann", AccessLevel::Control);
  const std::string id = std::to_string(ann.id);
  h.status("bar-clipboard " + id + " on");
  EXPECT_TRUE(summary_of(h, ann)->clipboard);
  h.status("bar-clipboard " + id + " yes");
  EXPECT_FALSE(summary_of(h, ann)->clipboard);
  h.status("bar-clipboard " + id + "  on ");
  EXPECT_TRUE(summary_of(h, ann)->clipboard);
  h.status("bar-clipboard " + id + " ");  // trimmed away: no space, nothing
  EXPECT_TRUE(summary_of(h, ann)->clipboard);
  h.status("bar-clipboard " + id + " off");
  EXPECT_FALSE(summary_of(h, ann)->clipboard);

  // A failure is only logged.
  h.status("bar-clipboard 999 on");
  EXPECT_EQ(log.matching("the clipboard was not changed: They are no longer connected.").size(),
            1u);
}

TEST(ControlCommands, ControlAnswerAllowsOnlyOnExactlyYes) {
  ControlHost h;
  TestSession& ann = h.add("ann", AccessLevel::Control);
  h.host->set_question_counter(2);
  h.host->ask_file_access(ann.id);
  ASSERT_EQ(h.host->pending_questions().size(), 1u);
  ASSERT_EQ(h.host->pending_questions()[0].id, 3u);

  for (const char* nothing : {"control-answer 3", "control-answer x yes", "control-answer",
                              "control-answer 4 yes", "control-answer 3yes"}) {
    h.status(nothing);
    EXPECT_EQ(h.host->pending_questions().size(), 1u) << nothing;
  }
  h.status("control-answer \t+3 \xC2\xA0 yes and more");
  EXPECT_TRUE(h.host->pending_questions().empty());
  EXPECT_TRUE(ann.access.files_allowed->load());

  h.host->ask_file_access(ann.id);
  ann.access.files_allowed->store(false);
  h.status("control-answer 4 YES");
  EXPECT_TRUE(h.host->pending_questions().empty());
  EXPECT_FALSE(ann.access.files_allowed->load());
}

TEST(ControlCommands, RotateGivesANewOneTimePassword) {
  ControlHost h;
  h.host->new_password();
  const std::string before = h.host->status().otp;
  const HostStatus after = h.status("rotate");
  EXPECT_NE(after.otp, before);
  EXPECT_EQ(after.otp, h.host->status().otp);
  EXPECT_EQ(after.otp.size(), 9u);
}

}  // namespace
}  // namespace zorvik::host::control::testing
