// Where the host takes each message from the controller, a row per tag: its family, whether it
// is the person's input (the time of which the session notes), whether the controller holds it
// back during a paste, and whether the clipboard and file streams take it.
#include <gtest/gtest.h>

#include <cstddef>
#include <variant>

#include "zk/proto/controller_to_host.hpp"
#include "zorvik/host/session/session_streams.hpp"

namespace zorvik::host::session::testing {
namespace {

namespace th = zk::proto::to_host;
using zk::proto::ControllerToHost;
using zk::proto::MessageFamily;

struct Row {
  std::size_t tag;
  ControllerToHost message;
  MessageFamily family;
  bool person_input;
  bool held_during_paste;
  bool streams;
};

constexpr MessageFamily kInput = MessageFamily::Input;
constexpr MessageFamily kClipboard = MessageFamily::Clipboard;
constexpr MessageFamily kFile = MessageFamily::File;
constexpr MessageFamily kVideo = MessageFamily::Video;
constexpr MessageFamily kControl = MessageFamily::Control;

TEST(SessionRoutes, EachControllerMessageHasItsFamilyAndItsWay) {
  // clang-format off
  const Row rows[] = {
      {0, th::PointerMove{}, kInput, true, true, false},
      {1, th::PointerButton{}, kInput, true, true, false},
      {2, th::Scroll{}, kInput, true, true, false},
      {3, th::KeyEvent{}, kInput, true, true, false},
      {4, th::ClipboardText{}, kClipboard, false, false, true},
      {5, th::Chat{}, MessageFamily::Chat, false, false, false},
      {6, th::SelectDisplay{}, kVideo, false, false, false},
      {7, th::SetQuality{}, kVideo, false, false, false},
      {8, th::RequestKeyframe{}, kVideo, false, false, false},
      {9, th::VideoAck{}, kVideo, false, false, false},
      {10, th::CtrlAltDel{}, MessageFamily::SystemKeys, false, false, false},
      {11, th::UploadStart{}, kFile, false, false, true},
      {12, th::UploadChunk{}, kFile, false, false, true},
      {13, th::UploadEnd{}, kFile, false, false, true},
      {14, th::ListFolder{}, kFile, false, false, true},
      {15, th::Fetch{}, kFile, false, false, true},
      {16, th::Ping{}, MessageFamily::Session, false, false, false},
      // Letting go of everything waits behind a paste, yet is no input of the person's.
      {17, th::ReleaseAll{}, kInput, false, true, false},
      {18, th::SetMaxFps{}, kVideo, false, false, false},
      {19, th::SetSound{}, MessageFamily::Sound, false, false, false},
      {20, th::TerminalInput{}, MessageFamily::Terminal, false, false, false},
      {21, th::TerminalResize{}, MessageFamily::Terminal, false, false, false},
      {22, th::UploadTo{}, kFile, false, false, true},
      {23, th::PointerMoveBy{}, kInput, true, true, false},
      {24, th::AskControl{}, kControl, false, false, false},
      {25, th::AnswerQuestion{}, kControl, false, false, false},
      {26, th::FilesOnly{}, kControl, false, false, false},
      {27, th::SkipKeyRemaps{}, MessageFamily::SystemKeys, false, false, false},
      {28, th::ChatPicture{}, MessageFamily::Chat, false, false, false},
      {29, th::KeepsLog{}, MessageFamily::Session, false, false, false},
      {30, th::Annotate{}, MessageFamily::Drawing, false, false, false},
      {31, th::ClipboardSetup{}, kClipboard, false, false, true},
      {32, th::ClipboardChunk{}, kClipboard, false, false, true},
      {33, th::GetClipboard{}, kClipboard, false, false, true},
      {34, th::ClearClipboard{}, kClipboard, false, false, true},
      // Asking the person at the host for the clipboard is a question, not the clipboard itself.
      {35, th::AskClipboard{}, kControl, false, false, false},
  };
  // clang-format on
  // A message added to the protocol needs its row here, and its handling in the host's dispatch.
  static_assert(std::variant_size_v<ControllerToHost> == 36);
  ASSERT_EQ(std::size(rows), std::variant_size_v<ControllerToHost>);
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const Row& row = rows[i];
    SCOPED_TRACE(row.tag);
    EXPECT_EQ(row.tag, i);
    EXPECT_EQ(row.message.index(), row.tag);
    EXPECT_EQ(zk::proto::family_of(row.message), row.family);
    EXPECT_EQ(zk::proto::is_person_input(row.message), row.person_input);
    EXPECT_EQ(zk::proto::is_held_during_paste(row.message), row.held_during_paste);
    EXPECT_EQ(is_stream_message(row.message), row.streams);
  }
}

}  // namespace
}  // namespace zorvik::host::session::testing
