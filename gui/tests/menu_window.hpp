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

#include "headless_window.hpp"
#include "zorvik/gui/viewer/session_window.hpp"
#include "zorvik/gui/widgets/widget_record.hpp"

namespace zorvik::gui::viewer {

class MenuWindowTest : public HeadlessWindowTest {
 protected:
  // A window whose context the test may change first.
  std::unique_ptr<SessionWindow> open(zk::client::ConnectRequest request,
                                      const std::function<void(ViewerContext&)>& change = {}) {
    ViewerContext context = viewer_context();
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

  // The labels of the widgets drawn in front (the open drop-downs), in drawing order.
  static std::vector<std::string> menu_labels(const SessionWindow& w) { return in_front(w); }

  std::vector<std::string> kept_texts() {
    std::lock_guard lock(kept_->mutex);
    return kept_->texts;
  }

  std::shared_ptr<KeyboardOptions> key_modes_ = std::make_shared<KeyboardOptions>();
  std::shared_ptr<SharedMacros> macros_ = std::make_shared<SharedMacros>();
  std::shared_ptr<KeptMacroTexts> kept_ = std::make_shared<KeptMacroTexts>();
  std::shared_ptr<RememberedDisplays> last_displays_ = std::make_shared<RememberedDisplays>();
  Instant now_ = std::chrono::steady_clock::now();
};

}  // namespace zorvik::gui::viewer
