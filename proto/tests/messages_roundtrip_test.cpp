// One value of every session message in both directions comes back unchanged, and no cut-off
// encoding of one decodes.
#include <cstdint>
#include <set>
#include <span>
#include <vector>

#include <gtest/gtest.h>

#include "zk/proto/messages.hpp"

namespace zk::proto {
namespace {

Mark sample_mark() {
  return Mark{0xFEDCBA9876543210ULL,        "Ann", MarkTool::Area, {255, 0, 0, 128}, 0.004f, 1,
              {{0.1f, 0.2f}, {0.9f, 1.0f}}, "note"};
}

SystemSummary sample_summary() {
  return SystemSummary{"pc", "Debian", "12", "6.1", "x86_64", "CPU", 8, 16000, 4000, 3600, "ann"};
}

std::vector<ControllerToHost> every_controller_message() {
  using namespace to_host;
  return {
      PointerMove{0.25f, 0.75f},
      PointerButton{MouseButton::Forward, true},
      Scroll{-1.5f, 3.0f},
      KeyEvent{Key::NumpadEnter, false},
      ClipboardText{"copied"},
      Chat{"hello ✓"},
      SelectDisplay{2},
      SetQuality{Quality::Quality},
      RequestKeyframe{},
      VideoAck{1ULL << 40},
      CtrlAltDel{},
      UploadStart{3, "report.pdf", 123456789},
      UploadChunk{3, {1, 2, 3}},
      UploadEnd{3},
      ListFolder{"/home/ann"},
      Fetch{4, "/etc/hostname"},
      Ping{1700000000000ULL},
      ReleaseAll{},
      SetMaxFps{30},
      SetSound{96000},
      TerminalInput{{'l', 's', '\n'}},
      TerminalResize{1000, 2},
      UploadTo{5, "/tmp/x", 0, true},
      PointerMoveBy{-2147483647 - 1, 2147483647},
      AskControl{},
      AnswerQuestion{9, true},
      FilesOnly{},
      SkipKeyRemaps{true},
      ChatPicture{"p.png", {0x89, 'P', 'N', 'G'}},
      KeepsLog{"Example Org"},
      to_host::Annotate{sample_mark()},
      ClipboardSetup{"linux", true},
      ClipboardChunk{6, 1, 2, Key::V, {7, 7}},
      GetClipboard{7},
      ClearClipboard{},
      AskClipboard{},
  };
}

std::vector<HostToController> every_host_message() {
  using namespace to_controller;
  const std::vector<DisplayInfo> displays = {{0, "Display 1", 1920, 1080, true},
                                             {1, "DELL U2720Q", 3840, 2160, false}};
  return {
      HostInfo{"pc", "Debian 12", displays, 1, AccessLevel::Manage, sample_summary()},
      VideoFrame{1, 1920, 1080, 42, true, {0, 0, 0, 1, 0x67}},
      LegacyPoint{0.5f, 0.5f},
      ClipboardText{"theirs"},
      Chat{"hi"},
      FolderListing{"/home", {{"a", true, 0}, {"b.txt", false, 12}}, std::nullopt},
      FetchStart{4, "hostname", 7},
      FetchChunk{4, {'p', 'c'}},
      TransferDone{4, "it already exists"},
      Notice{"Not permitted in this session."},
      Pong{5},
      DisplayList{displays, 0},
      Audio{1, {0xFC, 0xFF}},
      SessionKind{DeviceKind::Unknown},
      TerminalOutput{{'$', ' '}},
      TerminalEnded{-1},
      ChatName{"Bob"},
      Access{AccessLevel::View, "Bob took back control."},
      ControlRequest{11, "Carol"},
      FileAccess{true},
      Handover{4000},
      SkipKeyRemaps{false},
      KeepsLog{"Example Org"},
      to_controller::Annotate{Pointer{"Bob", true, 0, std::pair{0.5f, 0.25f}, {0, 255, 0, 255}}},
      ChatPicture{"p.jpg", {0xFF, 0xD8}},
      ClipboardInfo{"linux", true, false},
      ClipboardChunk{8, 0, 1, {0, 0, 0}},
      ClipboardResult{7, false, false, "Their clipboard is empty."},
      CpuUsage{12.5f},
  };
}

template <class Message>
void check_round_trips(const std::vector<Message>& messages) {
  std::set<std::size_t> indexes;
  for (const auto& message : messages)
    indexes.insert(message.index());
  ASSERT_EQ(indexes.size(), std::variant_size_v<Message>) << "one value of every variant";

  for (const auto& message : messages) {
    auto bytes = encode(message);
    ASSERT_EQ(bytes.at(0), message.index());
    auto decoded = decode<Message>(bytes);
    ASSERT_TRUE(decoded) << "variant " << message.index();
    EXPECT_EQ(*decoded, message) << "variant " << message.index();
    for (std::size_t size = 0; size < bytes.size(); ++size) {
      auto cut = decode<Message>(std::span(bytes).first(size));
      ASSERT_FALSE(cut) << "variant " << message.index() << " cut to " << size;
      EXPECT_EQ(cut.error(), CodecError::UnexpectedEnd);
    }
  }
}

TEST(MessagesRoundTrip, EveryControllerMessage) {
  check_round_trips(every_controller_message());
}

TEST(MessagesRoundTrip, EveryHostMessage) {
  check_round_trips(every_host_message());
}

TEST(MessagesRoundTrip, EveryAnnotateOperation) {
  const std::vector<Annotate> operations = {sample_mark(), Erase{{1, 2, 3}}, Clear{},
                                            Pointer{"a", false, 3, std::nullopt, {}}};
  for (const auto& op : operations) {
    HostToController message = to_controller::Annotate{op};
    auto decoded = decode_host_to_controller(encode(message));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, message);
  }
}

}  // namespace
}  // namespace zk::proto
