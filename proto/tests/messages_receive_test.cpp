// What the two receivers do with each message: act on it, drop it with a debug line, or drop
// it silently.
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "zk/proto/messages.hpp"

namespace zk::proto {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kMax = std::numeric_limits<float>::max();

TEST(MessagesReceive, HostDropsWhatItCannotDecodeWithADebugLine) {
  struct Case {
    const char* name;
    Bytes input;
    std::string line;
  };
  const Case cases[] = {
      {"unknown tag",
       {0x24},
       "ignoring a message this version does not understand: Decoding failed"},
      {"empty message",
       {},
       "ignoring a message this version does not understand: Hit the end of buffer, expected more "
       "data"},
      {"bad bool",
       {0x01, 0x00, 0x07},
       "ignoring a message this version does not understand: Found a bool that wasn't 0 or 1"},
      {"a key of a newer version", {0x03, 0x69, 0x01}, "ignoring key 105: this version does not know that key"},
  };
  for (const auto& c : cases) {
    auto received = receive_from_controller(c.input);
    EXPECT_FALSE(received.message) << c.name;
    EXPECT_EQ(received.debug_line, c.line) << c.name;
  }
}

TEST(MessagesReceive, ControllerDropsWhatItCannotDecodeWithSizeAndText) {
  auto received = receive_from_host(Bytes{0x1D, 0x01, 0x02});
  EXPECT_FALSE(received.message);
  EXPECT_EQ(received.debug_line,
            "ignoring a message this version does not understand (3 bytes): Decoding failed");
}

TEST(MessagesReceive, ControllerIgnoresLegacyPointSilently) {
  auto received = receive_from_host(encode(HostToController{to_controller::LegacyPoint{1, 2}}));
  EXPECT_FALSE(received.message);
  EXPECT_TRUE(received.debug_line.empty());
}

TEST(MessagesReceive, WellFormedMessagesPassWithTrailingBytes) {
  auto bytes = encode(ControllerToHost{to_host::Ping{77}});
  bytes.push_back(0xFF);
  auto from_controller = receive_from_controller(bytes);
  ASSERT_TRUE(from_controller.message);
  EXPECT_EQ(*from_controller.message, ControllerToHost{to_host::Ping{77}});
  EXPECT_TRUE(from_controller.debug_line.empty());

  auto from_host = receive_from_host(encode(HostToController{to_controller::Pong{77}}));
  ASSERT_TRUE(from_host.message);
  EXPECT_EQ(*from_host.message, HostToController{to_controller::Pong{77}});
}

Mark mark_with(float width, PointF point) {
  Mark mark;
  mark.width = width;
  mark.points = {{0.5f, 0.5f}, point};
  return mark;
}

TEST(MessagesReceive, FloatsThatAreNotFiniteAreRefused) {
  struct Case {
    const char* name;
    ControllerToHost message;
    bool accepted;
  };
  const Case cases[] = {
      {"pointer NaN", to_host::PointerMove{kNan, 0.5f}, false},
      {"pointer infinite", to_host::PointerMove{0.5f, -kInf}, false},
      {"pointer far outside but finite", to_host::PointerMove{-kMax, kMax}, true},
      {"scroll NaN", to_host::Scroll{0, kNan}, false},
      {"scroll infinite", to_host::Scroll{kInf, 0}, false},
      {"mark width NaN", to_host::Annotate{mark_with(kNan, {0, 0})}, false},
      {"mark point infinite", to_host::Annotate{mark_with(0.01f, {kInf, 0})}, false},
      {"mark finite", to_host::Annotate{mark_with(0.01f, {1, 1})}, true},
      {"pointer position NaN", to_host::Annotate{Pointer{"a", false, 0, PointF{kNan, 0}, {}}},
       false},
      {"pointer without position", to_host::Annotate{Pointer{"a", false, 0, std::nullopt, {}}},
       true},
  };
  for (const auto& c : cases) {
    auto bytes = encode(c.message);
    auto decoded = decode_controller_to_host(bytes);
    EXPECT_EQ(decoded.has_value(), c.accepted) << c.name;
    if (!c.accepted) {
      EXPECT_EQ(decoded.error(), CodecError::DecodeFailed) << c.name;
      EXPECT_FALSE(receive_from_controller(bytes).message) << c.name;
    }
  }

  struct HostCase {
    const char* name;
    HostToController message;
    bool accepted;
  };
  const HostCase host_cases[] = {
      {"cpu NaN", to_controller::CpuUsage{kNan}, false},
      {"cpu infinite", to_controller::CpuUsage{kInf}, false},
      {"cpu above 100", to_controller::CpuUsage{250}, true},
      {"mark from the host", to_controller::Annotate{mark_with(kNan, {0, 0})}, false},
  };
  for (const auto& c : host_cases) {
    auto received = receive_from_host(encode(c.message));
    EXPECT_EQ(received.message.has_value(), c.accepted) << c.name;
    if (!c.accepted) {
      EXPECT_NE(received.debug_line.find("Decoding failed"), std::string::npos) << c.name;
    }
  }
}

}  // namespace
}  // namespace zk::proto
