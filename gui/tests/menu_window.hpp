// A session window under test for its menus: a headless GUI context, session handles without a
// connection, pointer clicks given to the toolkit as a person gives them, and the frame's widget
// record to read back what was drawn.
#pragma once

#include <gtest/gtest.h>

#include <imgui.h>

#include <cfloat>
#include <memory>
#include <optional>
#include <string_view>

#include "fake_sessions.hpp"
#include "zorvik/gui/viewer/session_window.hpp"
#include "zorvik/gui/widgets/widget_record.hpp"

namespace zorvik::gui::viewer {

inline zk::client::ConnectRequest direct_request(std::string address, std::string password = "pw") {
  return {zk::client::routes::Direct{std::move(address), std::move(password)}, {}};
}

class MenuWindowTest : public ::testing::Test {
 protected:
  void SetUp() override { ctx_.set_window(&frame_); }

  // A window whose context the test may change first.
  std::unique_ptr<SessionWindow> open(zk::client::ConnectRequest request,
                                      const std::function<void(ViewerContext&)>& change = {}) {
    ViewerContext context;
    context.connector = connections_.connector();
    context.settings = settings_;
    context.key_modes = key_modes_;
    context.macros = macros_;
    context.spawn_macro = keep_macro_texts(kept_);
    context.last_displays = last_displays_;
    if (change) change(context);
    auto w = std::make_unique<SessionWindow>(connections_.sessions.size() + 1, std::move(request),
                                             std::move(context), false, 2, false);
    w->clock = [this] { return now_; };
    return w;
  }

  static inline const ImVec2 kNowhere{-FLT_MAX, -FLT_MAX};

  void frame(SessionWindow& w, ImVec2 pointer = kNowhere, bool down = false) {
    ctx_.make_current();
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = pointer;
    io.MouseDown[0] = down;
    ctx_.begin_frame(size_, 1.0F / 60.0F);
    w.ui(ctx_);
    ctx_.end_frame();
  }

  static std::optional<widgets::WidgetRecord> find(const SessionWindow& w, std::string_view label,
                                                   std::string_view kind = {}) {
    for (const auto& r : w.widgets()) {
      if (r.label == label && (kind.empty() || r.kind == kind)) return r;
    }
    return std::nullopt;
  }

  // The labels of the widgets drawn in front (the open drop-downs), in drawing order.
  static std::vector<std::string> menu_labels(const SessionWindow& w) {
    std::vector<std::string> out;
    for (const auto& r : w.widgets()) {
      if (r.layer == widgets::Layer::Foreground && !r.label.empty()) out.push_back(r.label);
    }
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

  void connect(SessionWindow& w, std::uint8_t level, std::uint16_t protocol,
               std::size_t which = 0) {
    connections_.sessions.at(which).shared->peer_protocol = protocol;
    connections_.sessions.at(which).shared->push_event(
        zk::client::events::Connected{"test-pc", "Linux", "AB:CD", std::nullopt, level});
    frame(w);
    frame(w);
    (void)connections_.sent(which);
  }

  template <class M>
  std::vector<M> sent_of(std::size_t which = 0) {
    std::vector<M> out;
    for (auto& m : connections_.sent(which)) {
      if (auto* one = std::get_if<M>(&m)) out.push_back(*one);
    }
    return out;
  }

  std::vector<std::string> kept_texts() {
    std::lock_guard lock(kept_->mutex);
    return kept_->texts;
  }

  Connections connections_;
  std::shared_ptr<SettingsView> settings_ = std::make_shared<SettingsView>();
  std::shared_ptr<KeyboardOptions> key_modes_ = std::make_shared<KeyboardOptions>();
  std::shared_ptr<SharedMacros> macros_ = std::make_shared<SharedMacros>();
  std::shared_ptr<KeptMacroTexts> kept_ = std::make_shared<KeptMacroTexts>();
  std::shared_ptr<RememberedDisplays> last_displays_ = std::make_shared<RememberedDisplays>();
  shell::GuiContext ctx_;
  FakeFrame frame_;
  ImVec2 size_{1280, 800};
  Instant now_ = std::chrono::steady_clock::now();
};

}  // namespace zorvik::gui::viewer
