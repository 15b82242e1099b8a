// A session window under test without a display: a headless GUI context with a fake native
// window, session handles without a connection (what the window queued is read back), and
// frames given input events and a pointer as the window loop gives them.
#pragma once

#include <gtest/gtest.h>

#include <imgui.h>

#include <cfloat>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fake_sessions.hpp"
#include "zorvik/gui/viewer/session_window.hpp"
#include "zorvik/gui/widgets/widget_record.hpp"

namespace zorvik::gui::viewer {

using zk::proto::AccessLevel;

inline const ImVec2 kNowhere{-FLT_MAX, -FLT_MAX};

inline zk::client::ConnectRequest direct_request(std::string address, std::string password = "pw") {
  return {zk::client::routes::Direct{std::move(address), std::move(password)}, {}};
}

class HeadlessWindowTest : public ::testing::Test {
 protected:
  using Event = shell::InputEvent;

  void SetUp() override { ctx_.set_window(&frame_); }

  // What every window under test is given: the fake connector and the test's settings.
  ViewerContext viewer_context() {
    ViewerContext context;
    context.connector = connections_.connector();
    context.settings = settings_;
    return context;
  }

  // One frame of `size_` with `events` as its input and the pointer at `pointer` (else where the
  // test rests it), the primary button held while `down`.
  void frame(SessionWindow& w, std::vector<Event> events = {},
             std::optional<ImVec2> pointer = std::nullopt, bool down = false) {
    frame_.events_ = std::move(events);
    ctx_.make_current();
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = pointer.value_or(rest_pointer_);
    io.MouseDown[0] = down;
    ctx_.begin_frame(size_, 1.0F / 60.0F);
    w.ui(ctx_);
    ctx_.end_frame();
    frame_.events_.clear();
  }
  void frame(SessionWindow& w, ImVec2 pointer, bool down = false) { frame(w, {}, pointer, down); }

  // The last frame's widget with this label (and kind, when given).
  static std::optional<widgets::WidgetRecord> find(const SessionWindow& w, std::string_view label,
                                                   std::string_view kind = {}) {
    for (const auto& r : w.widgets()) {
      if (r.label == label && (kind.empty() || r.kind == kind)) return r;
    }
    return std::nullopt;
  }
  static std::optional<widgets::WidgetRecord> find_id(const SessionWindow& w, std::string_view id) {
    for (const auto& r : w.widgets()) {
      if (r.id == id) return r;
    }
    return std::nullopt;
  }
  // The labels drawn in front (the open drop-downs), in drawing order.
  static std::vector<std::string> in_front(const SessionWindow& w) {
    std::vector<std::string> out;
    for (const auto& r : w.widgets())
      if (r.layer == widgets::Layer::Foreground && !r.label.empty()) out.push_back(r.label);
    return out;
  }

  // Moves to the widget, presses and releases the primary button there, and draws one frame
  // more, so that the record shows what the click did.
  void click(SessionWindow& w, std::string_view label) {
    const auto target = find(w, label);
    ASSERT_TRUE(target) << label;
    const ImVec2 at((target->interact.min_x + target->interact.max_x) / 2.0F,
                    (target->interact.min_y + target->interact.max_y) / 2.0F);
    frame(w, at);
    frame(w, at, true);
    frame(w, at, false);
    frame(w, at);
  }

  void push(std::size_t which, zk::client::ViewerEvent event) {
    connections_.sessions.at(which).shared->push_event(std::move(event));
  }

  // The session connected at `level` to a host speaking `protocol`, two frames drawn and what
  // the window queued meanwhile dropped.
  void connect(SessionWindow& w, zk::proto::AccessLevel level, std::uint16_t protocol,
               std::size_t which = 0, std::optional<std::string> mismatch = std::nullopt) {
    connections_.sessions.at(which).shared->peer_protocol = protocol;
    push(which,
         zk::client::events::Connected{"test-pc", "Linux", "AB:CD", std::move(mismatch), level});
    frame(w);
    frame(w);
    (void)connections_.sent(which);
  }

  // The messages of one kind the window queued.
  template <class M>
  std::vector<M> sent_of(std::size_t which = 0) {
    std::vector<M> out;
    for (auto& m : connections_.sent(which)) {
      if (auto* one = std::get_if<M>(&m)) out.push_back(*one);
    }
    return out;
  }

  Connections connections_;
  std::shared_ptr<SettingsView> settings_ = std::make_shared<SettingsView>();
  shell::GuiContext ctx_;
  FakeFrame frame_;
  ImVec2 size_{1280, 800};
  // Where the pointer is in a frame that names none.
  ImVec2 rest_pointer_ = kNowhere;
};

}  // namespace zorvik::gui::viewer
