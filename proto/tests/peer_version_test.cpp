// What each side sends to a peer of an older protocol: the message unchanged, changed, or not
// at all.
#include <cstdint>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "zk/proto/messages.hpp"

namespace zk::proto {
namespace {

struct ToHost {
  const char* name;
  ControllerToHost message;
  std::uint16_t protocol;
  std::optional<ControllerToHost> expected;  // nullopt: dropped
};

ControllerToHost key(Key k, bool down = true) {
  return to_host::KeyEvent{k, down};
}

ControllerToHost mark(MarkTool tool) {
  Mark m;
  m.id = 7;
  m.tool = tool;
  m.points = {{0.1f, 0.1f}, {0.2f, 0.2f}};
  return to_host::Annotate{m};
}

TEST(PeerVersion, ControllerMessagesForOlderHosts) {
  std::vector<ToHost> cases = {
      // Keys up to CapsLock need protocol 1; the later ones need 2.
      {"A to protocol 1", key(Key::A), 1, key(Key::A)},
      {"A to protocol 0", key(Key::A), 0, std::nullopt},
      {"CapsLock to protocol 1", key(Key::CapsLock), 1, key(Key::CapsLock)},
      {"NumpadEnter to protocol 2", key(Key::NumpadEnter), 2, key(Key::NumpadEnter)},
      {"RightShift", key(Key::RightShift), 1, key(Key::Shift)},
      {"RightControl released", key(Key::RightControl, false), 1, key(Key::Control, false)},
      {"RightAlt", key(Key::RightAlt), 1, key(Key::Alt)},
      {"RightMeta", key(Key::RightMeta), 1, key(Key::Meta)},
      {"Numpad0", key(Key::Numpad0), 1, key(Key::Num0)},
      {"Numpad5", key(Key::Numpad5), 1, key(Key::Num5)},
      {"Numpad9", key(Key::Numpad9), 1, key(Key::Num9)},
      {"NumpadDecimal", key(Key::NumpadDecimal), 1, key(Key::Period)},
      {"NumpadSubtract", key(Key::NumpadSubtract), 1, key(Key::Minus)},
      {"NumpadDivide", key(Key::NumpadDivide), 1, key(Key::Slash)},
      {"NumpadEnter", key(Key::NumpadEnter), 1, key(Key::Enter)},
      {"PrintScreen", key(Key::PrintScreen), 1, std::nullopt},
      {"ScrollLock", key(Key::ScrollLock), 1, std::nullopt},
      {"Pause", key(Key::Pause), 1, std::nullopt},
      {"NumLock", key(Key::NumLock), 1, std::nullopt},
      {"Menu", key(Key::Menu), 1, std::nullopt},
      {"NumpadAdd", key(Key::NumpadAdd), 1, std::nullopt},
      {"NumpadMultiply", key(Key::NumpadMultiply), 1, std::nullopt},
      {"NumpadAdd to protocol 2", key(Key::NumpadAdd), 2, key(Key::NumpadAdd)},
      // Drawing: from 14, and Area only from 18.
      {"Area mark to 13", mark(MarkTool::Area), 13, std::nullopt},
      {"Area mark to 14", mark(MarkTool::Area), 14, mark(MarkTool::Rectangle)},
      {"Area mark to 17", mark(MarkTool::Area), 17, mark(MarkTool::Rectangle)},
      {"Area mark to 18", mark(MarkTool::Area), 18, mark(MarkTool::Area)},
      {"Pen mark to 14", mark(MarkTool::Pen), 14, mark(MarkTool::Pen)},
      {"Erase to 13", to_host::Annotate{Erase{{1}}}, 13, std::nullopt},
      {"Erase to 14", to_host::Annotate{Erase{{1}}}, 14, to_host::Annotate{Erase{{1}}}},
  };

  // Messages known to every host pass to the oldest.
  const ControllerToHost always[] = {
      to_host::PointerMove{0.5f, 0.5f},
      to_host::PointerButton{MouseButton::Back, true},
      to_host::Scroll{1, 0},
      to_host::ClipboardText{"t"},
      to_host::Chat{"c"},
      to_host::SelectDisplay{1},
      to_host::SetQuality{},
      to_host::RequestKeyframe{},
      to_host::VideoAck{1},
      to_host::CtrlAltDel{},
      to_host::UploadStart{1, "n", 2},
      to_host::UploadChunk{1, {1}},
      to_host::UploadEnd{1},
      to_host::ListFolder{""},
      to_host::Fetch{1, "/"},
      to_host::Ping{1},
      to_host::ReleaseAll{},
  };
  for (const auto& m : always)
    cases.push_back({"known to every host", m, 0, m});

  // Each later message at the protocol just below its threshold and at the threshold.
  struct Gate {
    ControllerToHost message;
    std::uint16_t min;
  };
  const Gate gates[] = {
      {to_host::SetMaxFps{30}, 4},
      {to_host::SetSound{0}, 4},
      {to_host::TerminalInput{{1}}, 5},
      {to_host::TerminalResize{80, 24}, 5},
      {to_host::UploadTo{1, "/p", 1, false}, 6},
      {to_host::PointerMoveBy{1, 1}, 7},
      {to_host::AskControl{}, 7},
      {to_host::AnswerQuestion{1, true}, 7},
      {to_host::FilesOnly{}, 8},
      {to_host::SkipKeyRemaps{true}, 11},
      {to_host::ChatPicture{"p", {1}}, 12},
      {to_host::KeepsLog{"k"}, 13},
      {to_host::Annotate{Clear{}}, 14},
      {to_host::ClipboardSetup{"linux", false}, 16},
      {to_host::ClipboardChunk{1, 0, 1, std::nullopt, {}}, 16},
      {to_host::GetClipboard{1}, 16},
      {to_host::ClearClipboard{}, 16},
      {to_host::AskClipboard{}, 16},
  };
  for (const auto& g : gates) {
    cases.push_back(
        {"below its protocol", g.message, static_cast<std::uint16_t>(g.min - 1), std::nullopt});
    cases.push_back({"at its protocol", g.message, g.min, g.message});
    cases.push_back({"current protocol", g.message, 18, g.message});
  }

  for (const auto& c : cases) {
    EXPECT_EQ(for_peer_version(c.message, c.protocol), c.expected)
        << c.name << ", variant " << c.message.index() << ", protocol " << c.protocol;
  }
}

struct ToController {
  const char* name;
  HostToController message;
  std::uint16_t protocol;
  std::optional<HostToController> expected;
};

HostToController host_mark(MarkTool tool) {
  Mark m;
  m.tool = tool;
  return to_controller::Annotate{m};
}

TEST(PeerVersion, HostMessagesForOlderControllers) {
  std::vector<ToController> cases = {
      {"HostInfo to 1", to_controller::HostInfo{}, 1, to_controller::HostInfo{}},
      {"VideoFrame to 1", to_controller::VideoFrame{}, 1, to_controller::VideoFrame{}},
      {"Notice to 1", to_controller::Notice{"n"}, 1, to_controller::Notice{"n"}},
      {"Area mark to 1", host_mark(MarkTool::Area), 1, host_mark(MarkTool::Rectangle)},
      {"Area mark to 17", host_mark(MarkTool::Area), 17, host_mark(MarkTool::Rectangle)},
      {"Area mark to 18", host_mark(MarkTool::Area), 18, host_mark(MarkTool::Area)},
      {"Clear to 1", to_controller::Annotate{Clear{}}, 1, to_controller::Annotate{Clear{}}},
  };
  struct Gate {
    HostToController message;
    std::uint16_t min;
  };
  const Gate gates[] = {
      {to_controller::ChatName{"n"}, 7},
      {to_controller::ControlRequest{1, "a"}, 7},
      {to_controller::FileAccess{true}, 9},
      {to_controller::Handover{4000}, 10},
      {to_controller::SkipKeyRemaps{true}, 11},
      {to_controller::KeepsLog{"k"}, 13},
      {to_controller::ChatPicture{"p", {1}}, 15},
      {to_controller::ClipboardInfo{"linux", true, true}, 16},
      {to_controller::ClipboardChunk{1, 0, 1, {}}, 16},
      {to_controller::ClipboardResult{1, true, false, std::nullopt}, 16},
      {to_controller::CpuUsage{1}, 17},
  };
  for (const auto& g : gates) {
    cases.push_back(
        {"below its protocol", g.message, static_cast<std::uint16_t>(g.min - 1), std::nullopt});
    cases.push_back({"at its protocol", g.message, g.min, g.message});
  }
  for (const auto& c : cases) {
    EXPECT_EQ(for_controller_version(c.message, c.protocol), c.expected)
        << c.name << ", variant " << c.message.index() << ", protocol " << c.protocol;
  }
  EXPECT_EQ(too_old_for_pictures_text("Bob"),
            "Bob's Zorvik is too old for pictures from this computer: it needs 0.41 or later");
}

}  // namespace
}  // namespace zk::proto
