// The session window's small per-frame pieces: state texts, the status line's texts, the key
// mapping and the pan speed near the edges.
#include <gtest/gtest.h>

#include <GLFW/glfw3.h>
#include <imgui.h>

#include "zk/proto/key.hpp"
#include "zorvik/gui/viewer/frame_helpers.hpp"

namespace zorvik::gui::viewer {
namespace {

using zk::proto::Key;

TEST(ViewerFrameHelpers, StateTexts) {
  struct Case {
    ConnectionState state;
    const char* text;
  };
  const Case cases[] = {
      {{ConnectionState::Kind::Connecting, ""}, "Connecting"},
      {{ConnectionState::Kind::Connected, ""}, "Connected"},
      {{ConnectionState::Kind::NeedPassword, ""}, "NeedPassword"},
      {ConnectionState::closed("connection lost"), R"(Closed("connection lost"))"},
      // A reason from the network stays on its log line.
      {ConnectionState::closed("a \"b\"\\\nforged\x01"), R"(Closed("a \"b\"\\\nforged\u{1}"))"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(state_text(c.state), c.text);
}

TEST(ViewerFrameHelpers, ProcessorUseText) {
  EXPECT_EQ(cpu_use_text(37.6F, std::nullopt), " · CPU here 38% · there …");
  EXPECT_EQ(cpu_use_text(std::nullopt, 100.0F), " · CPU here … · there 100%");
  EXPECT_EQ(cpu_use_text(0.4F, 7.0F), " · CPU here 0% · there 7%");
}

TEST(ViewerFrameHelpers, ToolkitKeysByMeaning) {
  struct Case {
    int glfw;
    std::uint8_t key;
  };
  const auto k = [](Key key) { return static_cast<std::uint8_t>(key); };
  const Case cases[] = {
      {GLFW_KEY_A, k(Key::A)},
      {GLFW_KEY_Z, k(Key::Z)},
      {GLFW_KEY_0, k(Key::Num0)},
      {GLFW_KEY_9, k(Key::Num9)},
      {GLFW_KEY_F1, k(Key::F1)},
      {GLFW_KEY_F12, k(Key::F12)},
      {GLFW_KEY_EQUAL, 64},
      {GLFW_KEY_DOWN, k(Key::ArrowDown)},
      {GLFW_KEY_GRAVE_ACCENT, k(Key::Backtick)},
      {GLFW_KEY_APOSTROPHE, k(Key::Quote)},
      {GLFW_KEY_LEFT_SUPER, k(Key::Meta)},
      {GLFW_KEY_RIGHT_CONTROL, k(Key::RightControl)},
      {GLFW_KEY_RIGHT_ALT, k(Key::RightAlt)},
      // The ISO key between left Shift and Z.
      {GLFW_KEY_WORLD_1, k(Key::IntlBackslash)},
      // No key of the table's.
      {GLFW_KEY_F13, kNoKey},
      {GLFW_KEY_F25, kNoKey},
      {GLFW_KEY_KP_ADD, kNoKey},
      {GLFW_KEY_CAPS_LOCK, kNoKey},
      {GLFW_KEY_UNKNOWN, kNoKey},
      {200, kNoKey},
      {100000, kNoKey},
  };
  for (const Case& c : cases)
    EXPECT_EQ(toolkit_key_to_key(c.glfw), c.key) << c.glfw;
}

TEST(ViewerFrameHelpers, EdgeScrollVelocity) {
  const ViewRect view{100, 50, 1100, 850};
  struct Case {
    float x, y;
    Velocity v;
  };
  const Case cases[] = {
      {110, 450, {-1125, 0}},  // 10 points inside the left edge
      {140, 450, {0, 0}},      // exactly 40 inside
      {1200, 450, {1500, 0}},  // beyond the right edge
      {90, 450, {-1500, 0}},   // beyond the left edge
      {600, 450, {0, 0}},      // the middle
      {600, 830, {0, 750}},    // 20 above the bottom
      {1100, 50, {1500, -1500}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(edge_scroll_velocity(view, c.x, c.y), c.v) << c.x << "," << c.y;
}

TEST(ViewerFrameHelpers, AStatusTextTakesTheSamplesWidthWhateverItsOwn) {
  shell::GuiContext ctx;
  ctx.begin_frame(ImVec2(800, 200), 1.0F / 60);
  ImGui::Begin("status");
  const char* sample = "999 fps · 999.9 Mbit/s · 99999 ms · CPU here 100% · there 100%";
  layout_status_text(ctx, "1 fps", sample);
  const ImVec2 first = ImGui::GetItemRectSize();
  layout_status_text(ctx, "60 fps · 12.5 Mbit/s · 20 ms", sample);
  const ImVec2 second = ImGui::GetItemRectSize();
  ImGui::End();
  ctx.end_frame();
  EXPECT_EQ(first.x, second.x);
  EXPECT_GT(first.x, 100.0F);
  EXPECT_GE(first.y, ctx.style().interact_height);
}

}  // namespace
}  // namespace zorvik::gui::viewer
