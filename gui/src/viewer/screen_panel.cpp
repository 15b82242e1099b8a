#include <GLFW/glfw3.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

#include <fmt/format.h>

#include "zk/base/log.hpp"
#include "zorvik/gui/viewer/session_window.hpp"

namespace zorvik::gui::viewer {

namespace {

constexpr std::string_view kTarget = "zorvik::gui::viewer";
using Kind = ConnectionState::Kind;
using Event = shell::InputEvent;
namespace th = zk::proto::to_host;

constexpr std::uint8_t kKeyC = 2, kKeyV = 21, kKeyX = 23;

bool is_modifier_key(std::uint8_t key) {
  return (key >= 74 && key <= 77) || (key >= 84 && key <= 87);
}

// Letters, digits, Space and punctuation: not worth a log line each.
bool is_typing_key(std::uint8_t key) {
  return key <= 35 || key == 52 || (key >= 63 && key <= 73);
}

ModifierState modifiers_of(int mods) {
  ModifierState m;
  m.alt = (mods & GLFW_MOD_ALT) != 0;
  m.ctrl = (mods & GLFW_MOD_CONTROL) != 0;
  m.shift = (mods & GLFW_MOD_SHIFT) != 0;
  m.command = m.ctrl;
  return m;
}

bool is_direct(const zk::client::Route& route) {
  return std::holds_alternative<zk::client::routes::Direct>(route);
}

std::optional<zk::proto::MouseButton> mouse_button(int glfw_button) {
  switch (glfw_button) {
    case GLFW_MOUSE_BUTTON_LEFT:
      return zk::proto::MouseButton::Left;
    case GLFW_MOUSE_BUTTON_RIGHT:
      return zk::proto::MouseButton::Right;
    case GLFW_MOUSE_BUTTON_MIDDLE:
      return zk::proto::MouseButton::Middle;
    case GLFW_MOUSE_BUTTON_4:
      return zk::proto::MouseButton::Back;
    case GLFW_MOUSE_BUTTON_5:
      return zk::proto::MouseButton::Forward;
    default:
      return std::nullopt;
  }
}

ImVec2 im(float x, float y) {
  return ImVec2(x, y);
}

}  // namespace

Rect fit_picture(const Rect& area, std::uint32_t w, std::uint32_t h) {
  const float fw = static_cast<float>(std::max<std::uint32_t>(w, 1));
  const float fh = static_cast<float>(std::max<std::uint32_t>(h, 1));
  const float by_width = area.width() / fw;
  const float by_height = area.height() / fh;
  float scale = std::isnan(by_height) ? by_width : std::min(by_width, by_height);
  if (!(scale >= 0.05F)) scale = 0.05F;
  const float width = fw * scale, height = fh * scale;
  const float cx = (area.min_x + area.max_x) / 2.0F, cy = (area.min_y + area.max_y) / 2.0F;
  return Rect{cx - width / 2.0F, cy - height / 2.0F, cx + width / 2.0F, cy + height / 2.0F};
}

float clamp_scroll(float value, float max) {
  return std::clamp(value, 0.0F, std::max(max, 0.0F));
}

bool SessionWindow::input_allowed() const {
  return may_control(access_level_) && !view_only_;
}

// While the keyboard hook is installed it alone forwards keys, also those pressed before it has
// taken the keyboard: two roads would each forward half of a key.
bool SessionWindow::taking_keys() const {
  return over_screen_ && !hook_installed();
}

void SessionWindow::screen_panel(shell::GuiContext& ctx, const Rect& area, bool show_terminal) {
  if (show_terminal) {
    if (terminal_) terminal_panel(ctx, area);
    paint_notices(area);
    return;
  }
  ScreenInputs in;
  in.state = state_;
  in.terminal = terminal_.has_value();
  in.direct = is_direct(request_.route);
  in.has_picture = texture_.has_value();
  in.reconnect_pending = handover_plan_.has_value();
  in.connection_lost = connection_lost_;
  const ScreenChoice choice = choose_screen(in);
  switch (choice.screen) {
    case Screen::Terminal:
    case Screen::Picture:
      if (texture_) picture_view(ctx, area);
      break;
    case Screen::Connecting:
      connecting_screen(ctx, area);
      break;
    case Screen::Prompt:
      password_prompt(ctx, area, choice.message, choice.failure);
      break;
    case Screen::FirstFrame:
      first_frame_wait_screen(ctx, area);
      break;
    case Screen::SignedIn:
      signed_in_screen(ctx, area);
      break;
    case Screen::Ended:
      session_ended_screen(ctx, area);
      break;
  }
  paint_notices(area);
}

void SessionWindow::picture_view(shell::GuiContext& ctx, const Rect& area) {
  const auto w = static_cast<float>(texture_->width), h = static_cast<float>(texture_->height);
  const ImGuiIO& io = ImGui::GetIO();
  Rect full;
  if (fit_) {
    full = fit_picture(area, texture_->width, texture_->height);
    // On whole pixels: a picture shown at its own size stays sharp.
    const float dx = std::round(full.min_x) - full.min_x, dy = std::round(full.min_y) - full.min_y;
    full = Rect{full.min_x + dx, full.min_y + dy, full.max_x + dx, full.max_y + dy};
  } else {
    const std::array<float, 2> max_offset{std::max(w - area.width(), 0.0F),
                                          std::max(h - area.height(), 0.0F)};
    if (pointer_at_ && area.contains((*pointer_at_)[0], (*pointer_at_)[1]) && !pointer_locked_) {
      const Velocity v = edge_scroll_velocity({area.min_x, area.min_y, area.max_x, area.max_y},
                                              (*pointer_at_)[0], (*pointer_at_)[1]);
      const float dt = std::min(io.DeltaTime, 0.1F);
      const auto before = scroll_offset_;
      scroll_offset_[0] = clamp_scroll(scroll_offset_[0] + v.x * dt, max_offset[0]);
      scroll_offset_[1] = clamp_scroll(scroll_offset_[1] + v.y * dt, max_offset[1]);
      if (scroll_offset_ != before) ctx.request_repaint();
    }
    scroll_offset_[0] = clamp_scroll(scroll_offset_[0], max_offset[0]);
    scroll_offset_[1] = clamp_scroll(scroll_offset_[1], max_offset[1]);
    const float x =
        std::round(area.min_x + std::max((area.width() - w) / 2.0F, 0.0F) - scroll_offset_[0]);
    const float y =
        std::round(area.min_y + std::max((area.height() - h) / 2.0F, 0.0F) - scroll_offset_[1]);
    full = Rect{x, y, x + w, y + h};
  }
  const Rect visible{std::max(full.min_x, area.min_x), std::max(full.min_y, area.min_y),
                     std::min(full.max_x, area.max_x), std::min(full.max_y, area.max_y)};
  ImDrawList* draw = ImGui::GetWindowDrawList();
  draw->PushClipRect(im(area.min_x, area.min_y), im(area.max_x, area.max_y), true);
  ctx.add_opaque_image(*draw, texture_->id, im(full.min_x, full.min_y), im(full.max_x, full.max_y));
  draw->PopClipRect();
  // Claimed for clicks, drags and the keyboard.
  ImGui::SetCursorScreenPos(im(visible.min_x, visible.min_y));
  const bool clicked = ImGui::InvisibleButton(
      "##remote-picture", im(std::max(visible.width(), 1.0F), std::max(visible.height(), 1.0F)),
      ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight |
          ImGuiButtonFlags_MouseButtonMiddle);
  const bool over =
      pointer_locked_ || ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
  picture_rect_ = visible;
  picture_full_ = full;
  // A key that ends drawing (Escape) is still held as drawing ends: the picture takes the keys
  // only once every key is up, or the keyboard hook would find it held and hand it to the other
  // computer.
  if (draw_.drawing) {
    drawing_keys_up_wait_ = true;
  } else if (drawing_keys_up_wait_) {
    drawing_keys_up_wait_ =
        std::any_of(std::begin(io.KeysDown), std::end(io.KeysDown), [](bool down) { return down; });
  }
  over_screen_ =
      over && input_allowed() && !io.WantTextInput && !draw_.drawing && !drawing_keys_up_wait_;
  drawing_on_picture(ctx, area, visible, full, clicked && ImGui::IsMouseReleased(0));

  // While drawing, the pointer draws and nothing of it goes to the remote.
  PointerFrame pointer{over && !draw_.drawing, pointer_at_};
  if (!fit_ && pointer.over && !pointer_locked_ && input_allowed() && pointer_at_)
    send_pointer((*pointer_at_)[0], (*pointer_at_)[1]);
  if (shell::WindowFrame* frame = ctx.window()) forward_input(frame->events(), pointer);
}

void SessionWindow::send_pointer(float x, float y) {
  if (!picture_full_ || !picture_rect_ || !picture_rect_->contains(x, y)) return;
  const std::array<float, 2> at{(x - picture_full_->min_x) / picture_full_->width(),
                                (y - picture_full_->min_y) / picture_full_->height()};
  if (last_pointer_sent_ == at) return;
  last_pointer_sent_ = at;
  send(th::PointerMove{at[0], at[1]});
}

void SessionWindow::forward_input(const std::vector<Event>& events, const PointerFrame& pointer) {
  const bool allowed = input_allowed();
  for (const Event& e : events) {
    if (e.kind == Event::Kind::PointerMoved) {
      if (pointer_locked_ && allowed && pointer_at_)
        send_locked_motion(e.x - (*pointer_at_)[0], e.y - (*pointer_at_)[1]);
      pointer_at_ = std::array{e.x, e.y};
    }
    if (e.kind == Event::Kind::PointerLeft) pointer_at_.reset();
    if (e.kind == Event::Kind::Focus) {
      if (!e.focused) {
        session_.keys->clear();
        send(th::ReleaseAll{});
        modifier_state_ = {};
        held_keys_ = {};
      }
      continue;
    }
    if (!allowed) continue;
    const bool inside = pointer_at_ && picture_rect_ &&
                        picture_rect_->contains((*pointer_at_)[0], (*pointer_at_)[1]);
    switch (e.kind) {
      case Event::Kind::Key:
        on_key(e);
        break;
      case Event::Kind::PointerMoved:
        if (pointer.over && inside && !pointer_locked_) send_pointer(e.x, e.y);
        break;
      case Event::Kind::Button: {
        const auto button = mouse_button(e.key);
        if (!button) break;
        const bool down = e.action == GLFW_PRESS;
        if (pointer_locked_) {
          send(th::PointerButton{*button, down});
          break;
        }
        if (down && !(pointer.over && inside)) break;
        // A drawing drag's release: the remote never had its press.
        if (!down && draw_.drawing && !buttons_sent_down_.contains(e.key)) break;
        if (pointer.over && inside) send_pointer((*pointer_at_)[0], (*pointer_at_)[1]);
        send(th::PointerButton{*button, down});
        if (down) {
          buttons_sent_down_.insert(e.key);
        } else {
          buttons_sent_down_.erase(e.key);
        }
        if (down && relative_mouse_ && !lock_wanted_) {
          lock_wanted_ = true;
          add_notice("Pointer locked for the game. Release it with Right Ctrl + Right Alt + M.");
        }
        break;
      }
      case Event::Kind::Scroll: {
        if (!pointer.over) break;
        scroll_remainder_[0] += e.x;
        scroll_remainder_[1] += e.y;
        const float dx = std::trunc(scroll_remainder_[0]), dy = std::trunc(scroll_remainder_[1]);
        if (dx == 0.0F && dy == 0.0F) break;
        scroll_remainder_[0] -= dx;
        scroll_remainder_[1] -= dy;
        send(th::Scroll{dx, dy});
        break;
      }
      default:
        break;
    }
  }
}

void SessionWindow::on_key(const Event& e) {
  if (e.action == GLFW_REPEAT) return;
  const bool down = e.action == GLFW_PRESS;
  const std::uint8_t key = toolkit_key_to_key(e.key);
  const ModifierState mods = modifiers_of(e.mods);
  const auto options = context_.key_modes->options();
  if (!taking_keys()) {
    if (!down && key != kNoKey &&
        (held_keys_.others.contains(key) || held_keys_.modifiers.contains(key))) {
      held_keys_.others.erase(key);
      held_keys_.modifiers.erase(key);
      held_keys_.copy_paste.erase(key);
      session_.send_key(key, false, options);
      zk::log::debug(kTarget, "session window {}: key {} up (after capture stopped)", number_, key);
    }
    return;
  }
  if (key == kNoKey) {
    sync_modifiers(mods);
    return;
  }
  if (!is_typing_key(key))
    zk::log::debug(kTarget, "session window {}: key {} {}", number_, key, down ? "down" : "up");
  if (is_modifier_key(key)) {
    if (down) {
      if (held_keys_.modifiers.insert(key).second)
        send(th::KeyEvent{static_cast<zk::proto::Key>(key), true});
    } else {
      held_keys_.modifiers.erase(key);
      send(th::KeyEvent{static_cast<zk::proto::Key>(key), false});
    }
    return;
  }
  const bool copy_key = key == kKeyC || key == kKeyX || key == kKeyV;
  sync_modifiers(mods);
  if (down && copy_key && mods.ctrl && !mods.alt) {
    // Ctrl+C, X or V: the copy, cut or paste command, one press of that key.
    held_keys_.copy_paste.insert(key);
    session_.send_key(key, true, options);
    return;
  }
  if (down) {
    held_keys_.others.insert(key);
  } else {
    if (copy_key && (mods.ctrl || mods.mac_cmd) && !held_keys_.copy_paste.contains(key) &&
        !held_keys_.others.contains(key))
      session_.send_key(key, true, options);
    held_keys_.others.erase(key);
    held_keys_.copy_paste.erase(key);
  }
  session_.send_key(key, down, options);
}

void SessionWindow::sync_modifiers(const ModifierState& local) {
  static constexpr std::array<std::pair<std::uint8_t, std::uint8_t>, 3> kPairs{
      {{74, 84}, {75, 85}, {76, 86}}};
  const std::array<bool, 3> wanted{local.shift, local.ctrl, local.alt};
  for (std::size_t i = 0; i < kPairs.size(); ++i) {
    const auto [left, right] = kPairs[i];
    auto& set = held_keys_.modifiers;
    if (wanted[i]) {
      if (!set.contains(left) && !set.contains(right)) {
        set.insert(left);
        send(th::KeyEvent{static_cast<zk::proto::Key>(left), true});
      }
    } else {
      for (std::uint8_t code : {left, right}) {
        if (set.erase(code) > 0) send(th::KeyEvent{static_cast<zk::proto::Key>(code), false});
      }
    }
  }
  modifier_state_ = local;
}

void SessionWindow::release_pointer() {
  if (lock_wanted_) {
    lock_wanted_ = false;
    add_notice("Pointer released. Click the remote screen to lock it again.");
  } else if (hide_pointer_) {
    hide_pointer_ = false;
    zk::log::info(kTarget, "session window {}: local pointer shown again (chord)", number_);
    add_notice("Your mouse pointer shows again. Hide it from the Controls menu.");
  }
}

}  // namespace zorvik::gui::viewer
