// The exact bytes of session messages, and the tags and values a receiver must refuse.
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "zk/proto/clipboard.hpp"
#include "zk/proto/messages.hpp"

namespace zk::proto {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct Golden {
  const char* name;
  Bytes actual;
  Bytes expected;
};

TEST(MessagesGolden, EncodeToTheBytesOfTheExamples) {
  const Bytes empty_summary(11, 0x00);
  Bytes host_info = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  host_info.insert(host_info.end(), empty_summary.begin(), empty_summary.end());

  const Golden cases[] = {
      {"PointerMove(0.5, 0.5)",
       encode(ControllerToHost{to_host::PointerMove{0.5f, 0.5f}}),
       {0x00, 0x00, 0x00, 0x00, 0x3F, 0x00, 0x00, 0x00, 0x3F}},
      {"KeyEvent(Enter, down)",
       encode(ControllerToHost{to_host::KeyEvent{Key::Enter, true}}),
       {0x03, 0x33, 0x01}},
      {"ClipboardChunk without paste key",
       encode(ControllerToHost{to_host::ClipboardChunk{1, 0, 1, std::nullopt, {}}}),
       {0x20, 0x01, 0x00, 0x01, 0x00, 0x00}},
      {"ClipboardChunk pasting with V",
       encode(ControllerToHost{to_host::ClipboardChunk{1, 0, 1, Key::V, {0xAA}}}),
       {0x20, 0x01, 0x00, 0x01, 0x01, 0x15, 0x01, 0xAA}},
      {"TerminalResize(80, 24)",
       encode(ControllerToHost{to_host::TerminalResize{80, 24}}),
       {0x15, 0x50, 0x18}},
      {"UploadTo replacing",
       encode(ControllerToHost{to_host::UploadTo{2, "a", 3, true}}),
       {0x16, 0x02, 0x01, 'a', 0x03, 0x01}},
      {"PointerMoveBy(-1, 1)",
       encode(ControllerToHost{to_host::PointerMoveBy{-1, 1}}),
       {0x17, 0x01, 0x02}},
      {"Annotate Erase",
       encode(ControllerToHost{to_host::Annotate{Erase{{1, 300}}}}),
       {0x1E, 0x01, 0x02, 0x01, 0xAC, 0x02}},
      {"Annotate Pointer without position",
       encode(
           ControllerToHost{to_host::Annotate{Pointer{"x", true, 1, std::nullopt, {1, 2, 3, 4}}}}),
       {0x1E, 0x03, 0x01, 'x', 0x01, 0x01, 0x00, 0x01, 0x02, 0x03, 0x04}},
      {"Pong 5", encode(HostToController{to_controller::Pong{5}}), {0x0A, 0x05}},
      {"TerminalEnded without code",
       encode(HostToController{to_controller::TerminalEnded{std::nullopt}}),
       {0x0F, 0x00}},
      {"TerminalEnded -1",
       encode(HostToController{to_controller::TerminalEnded{-1}}),
       {0x0F, 0x01, 0x01}},
      {"Access(control, none)",
       encode(HostToController{to_controller::Access{AccessLevel::Control, std::nullopt}}),
       {0x11, 0x01, 0x00}},
      {"HostInfo with no displays", encode(HostToController{to_controller::HostInfo{}}), host_info},
      {"ClipboardResult(7, true, true, none)",
       encode(HostToController{to_controller::ClipboardResult{7, true, true, std::nullopt}}),
       {0x1B, 0x07, 0x01, 0x01, 0x00}},
      {"SessionKind terminal",
       encode(HostToController{to_controller::SessionKind{DeviceKind::Terminal}}),
       {0x0D, 0x01}},
      {"ClipboardContent text abc",
       encode_clipboard_content(ClipboardContent{"abc", std::nullopt, std::nullopt}),
       {0x01, 0x03, 0x61, 0x62, 0x63, 0x00, 0x00}},
      {"empty ClipboardContent", encode_clipboard_content(ClipboardContent{}), {0x00, 0x00, 0x00}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.actual, c.expected) << c.name;
  }
}

TEST(MessagesGolden, KeyNumberingIsFixed) {
  struct Case {
    Key key;
    int number;
  };
  const Case cases[] = {
      {Key::A, 0},          {Key::Z, 25},
      {Key::Num0, 26},      {Key::Num9, 35},
      {Key::F1, 36},        {Key::F12, 47},
      {Key::Escape, 48},    {Key::Enter, 51},
      {Key::Slash, 73},     {Key::Shift, 74},
      {Key::CapsLock, 78},  {Key::PrintScreen, 79},
      {Key::Menu, 83},      {Key::RightShift, 84},
      {Key::RightMeta, 87}, {Key::Numpad0, 88},
      {Key::Numpad9, 97},   {Key::NumpadDecimal, 98},
      {Key::NumpadAdd, 99}, {Key::NumpadEnter, 103},
      {Key::IntlBackslash, 104},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(static_cast<int>(c.key), c.number);
    EXPECT_EQ(encode(c.key), Bytes{static_cast<std::uint8_t>(c.number)});
  }
  EXPECT_EQ(decode<Key>(Bytes{103}), Key::NumpadEnter);
}

struct Refused {
  const char* name;
  Bytes input;
  CodecError expected;
};

TEST(MessagesGolden, ControllerMessagesOutsideTheCatalogueFail) {
  const Refused cases[] = {
      {"tag 36", {0x24}, CodecError::DecodeFailed},
      {"tag 127", {0x7F}, CodecError::DecodeFailed},
      {"key 105", {0x03, 0x69, 0x01}, CodecError::DecodeFailed},
      {"mouse button 5", {0x01, 0x05, 0x01}, CodecError::DecodeFailed},
      {"quality 3", {0x07, 0x03}, CodecError::DecodeFailed},
      {"mark tool 10",
       {0x1E, 0x00, 0x01, 0x00, 0x0A, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0x00},
       CodecError::DecodeFailed},
      {"annotate operation 4", {0x1E, 0x04}, CodecError::DecodeFailed},
      {"paste key 105", {0x20, 0x01, 0x00, 0x01, 0x01, 0x69, 0x00}, CodecError::DecodeFailed},
      {"key event without its bool", {0x03, 0x33}, CodecError::UnexpectedEnd},
  };
  for (const auto& c : cases) {
    auto decoded = decode_controller_to_host(c.input);
    ASSERT_FALSE(decoded) << c.name;
    EXPECT_EQ(decoded.error(), c.expected) << c.name;
  }
}

TEST(MessagesGolden, HostMessagesOutsideTheCatalogueFail) {
  const Refused cases[] = {
      {"tag 29", {0x1D}, CodecError::DecodeFailed},
      {"tag 30 with data", {0x1E, 0x01, 0x02}, CodecError::DecodeFailed},
      {"access level 3", {0x11, 0x03, 0x00}, CodecError::DecodeFailed},
      {"session kind 5", {0x0D, 0x05}, CodecError::DecodeFailed},
      {"video frame keyframe byte 2",
       {0x01, 0x00, 0x02, 0x02, 0x01, 0x02, 0x00},
       CodecError::BadBool},
      {"transfer error tag 2", {0x08, 0x01, 0x02}, CodecError::BadOption},
      {"notice not UTF-8", {0x09, 0x02, 0xC3, 0x28}, CodecError::BadUtf8},
  };
  for (const auto& c : cases) {
    auto decoded = decode_host_to_controller(c.input);
    ASSERT_FALSE(decoded) << c.name;
    EXPECT_EQ(decoded.error(), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace zk::proto
