#include "zorvik/gui/viewer/frame_helpers.hpp"

#include <GLFW/glfw3.h>
#include <imgui.h>

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "zk/media/cpu_usage.hpp"
#include "zk/net/handshake_peer_name.hpp"
#include "zk/proto/key.hpp"

namespace zorvik::gui::viewer {

namespace {

using zk::proto::Key;

std::string percent(std::optional<float> value) {
  return value ? fmt::format("{:.0f}%", *value) : std::string("…");
}

struct KeyPair {
  int glfw;
  Key key;
};

// Everything not listed (the numeric keypad, F13 and above, the media keys) has no key here.
constexpr std::array kKeys{
    KeyPair{GLFW_KEY_DOWN, Key::ArrowDown},
    KeyPair{GLFW_KEY_LEFT, Key::ArrowLeft},
    KeyPair{GLFW_KEY_RIGHT, Key::ArrowRight},
    KeyPair{GLFW_KEY_UP, Key::ArrowUp},
    KeyPair{GLFW_KEY_ESCAPE, Key::Escape},
    KeyPair{GLFW_KEY_TAB, Key::Tab},
    KeyPair{GLFW_KEY_BACKSPACE, Key::Backspace},
    KeyPair{GLFW_KEY_ENTER, Key::Enter},
    KeyPair{GLFW_KEY_SPACE, Key::Space},
    KeyPair{GLFW_KEY_INSERT, Key::Insert},
    KeyPair{GLFW_KEY_DELETE, Key::Delete},
    KeyPair{GLFW_KEY_HOME, Key::Home},
    KeyPair{GLFW_KEY_END, Key::End},
    KeyPair{GLFW_KEY_PAGE_UP, Key::PageUp},
    KeyPair{GLFW_KEY_PAGE_DOWN, Key::PageDown},
    KeyPair{GLFW_KEY_COMMA, Key::Comma},
    KeyPair{GLFW_KEY_BACKSLASH, Key::Backslash},
    // GLFW's name for the ISO key between left Shift and Z (X's "LSGT").
    KeyPair{GLFW_KEY_WORLD_1, Key::IntlBackslash},
    KeyPair{GLFW_KEY_SLASH, Key::Slash},
    KeyPair{GLFW_KEY_LEFT_BRACKET, Key::OpenBracket},
    KeyPair{GLFW_KEY_RIGHT_BRACKET, Key::CloseBracket},
    KeyPair{GLFW_KEY_GRAVE_ACCENT, Key::Backtick},
    KeyPair{GLFW_KEY_MINUS, Key::Minus},
    KeyPair{GLFW_KEY_PERIOD, Key::Period},
    // GLFW names the key by its unshifted meaning; it is also the one that carries "+".
    KeyPair{GLFW_KEY_EQUAL, Key::Equals},
    KeyPair{GLFW_KEY_SEMICOLON, Key::Semicolon},
    KeyPair{GLFW_KEY_APOSTROPHE, Key::Quote},
    KeyPair{GLFW_KEY_LEFT_SHIFT, Key::Shift},
    KeyPair{GLFW_KEY_LEFT_CONTROL, Key::Control},
    KeyPair{GLFW_KEY_LEFT_ALT, Key::Alt},
    KeyPair{GLFW_KEY_LEFT_SUPER, Key::Meta},
    KeyPair{GLFW_KEY_RIGHT_SHIFT, Key::RightShift},
    KeyPair{GLFW_KEY_RIGHT_CONTROL, Key::RightControl},
    KeyPair{GLFW_KEY_RIGHT_ALT, Key::RightAlt},
    KeyPair{GLFW_KEY_RIGHT_SUPER, Key::RightMeta},
};

float axis_velocity(float low, float high, float at) {
  constexpr float kZone = 40.0F;
  constexpr float kFastest = 1500.0F;
  if (const float d = at - low; d < kZone) return -kFastest * (1.0F - std::max(d, 0.0F) / kZone);
  if (const float d = high - at; d < kZone) return kFastest * (1.0F - std::max(d, 0.0F) / kZone);
  return 0.0F;
}

}  // namespace

std::string state_text(const ConnectionState& state) {
  switch (state.kind) {
    case ConnectionState::Kind::Connecting:
      return "Connecting";
    case ConnectionState::Kind::Connected:
      return "Connected";
    case ConnectionState::Kind::NeedPassword:
      return "NeedPassword";
    case ConnectionState::Kind::Closed:
      break;
  }
  // The reason may come from the network: escaped as every outside text in a log line.
  return "Closed(\"" + zk::net::log_peer_text(state.reason) + "\")";
}

void layout_status_text(shell::GuiContext& ctx, std::string_view text, std::string_view sample) {
  ImFont* font = ctx.font(shell::TextStyle::Button);
  const float size = font->FontSize;
  const ImVec2 wide =
      font->CalcTextSizeA(size, FLT_MAX, 0.0F, sample.data(), sample.data() + sample.size());
  const ImVec2 shown =
      font->CalcTextSizeA(size, FLT_MAX, 0.0F, text.data(), text.data() + text.size());
  const float height = std::max(ctx.style().interact_height, size);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  // The box is reserved whatever the text's own width.
  ImGui::Dummy(ImVec2(wide.x, height));
  const ImVec2 start(at.x + (wide.x - shown.x) / 2.0F, at.y + (height - shown.y) / 2.0F);
  ImGui::GetWindowDrawList()->AddText(font, size, start, ImGui::GetColorU32(ImGuiCol_Text),
                                      text.data(), text.data() + text.size());
}

std::string cpu_use_text(std::optional<float> there) {
  return cpu_use_text(zk::media::cpu_usage_percent(), there);
}

std::string cpu_use_text(std::optional<float> here, std::optional<float> there) {
  return fmt::format(" · CPU here {} · there {}", percent(here), percent(there));
}

std::uint8_t toolkit_key_to_key(int glfw_key) {
  if (glfw_key >= GLFW_KEY_0 && glfw_key <= GLFW_KEY_9)
    return static_cast<std::uint8_t>(static_cast<int>(Key::Num0) + glfw_key - GLFW_KEY_0);
  if (glfw_key >= GLFW_KEY_A && glfw_key <= GLFW_KEY_Z)
    return static_cast<std::uint8_t>(static_cast<int>(Key::A) + glfw_key - GLFW_KEY_A);
  if (glfw_key >= GLFW_KEY_F1 && glfw_key <= GLFW_KEY_F12)
    return static_cast<std::uint8_t>(static_cast<int>(Key::F1) + glfw_key - GLFW_KEY_F1);
  for (const KeyPair& pair : kKeys) {
    if (pair.glfw == glfw_key) return static_cast<std::uint8_t>(pair.key);
  }
  return kNoKey;
}

Velocity edge_scroll_velocity(const ViewRect& view, float x, float y) {
  return Velocity{axis_velocity(view.left, view.right, x), axis_velocity(view.top, view.bottom, y)};
}

}  // namespace zorvik::gui::viewer
