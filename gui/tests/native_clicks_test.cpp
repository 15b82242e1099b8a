// Clicks in a real window on a private Xvfb, made through XTest while the window is slow to take
// them: the pointer moves on after a press or a release before the window's frame comes, as a
// hand does on a loaded machine. The click counts on the button it was made on, once.
#include <gtest/gtest.h>

#include <GLFW/glfw3.h>
#include <imgui.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "test_pointer.hpp"
#include "zk/testsupport/eventually.hpp"
#include "zk/testsupport/run_tool.hpp"
#include "zk/testsupport/scoped_env.hpp"
#include "zk/testsupport/x_client.hpp"
#include "zk/testsupport/xvfb.hpp"
#include "zorvik/gui/shell/native_window.hpp"
#include "zorvik/gui/shell/root_area.hpp"

namespace zorvik::gui::shell {
namespace {

using namespace std::chrono_literals;
using zk::testsupport::eventually;

const char* kAppId = "zorvik-clicks-test";
const ImVec2 kButtonAt{40.0F, 40.0F}, kButtonSize{120.0F, 40.0F};

// What the window and the test share: the clicks counted, the frames drawn, the presses its
// frames took, and a frame held back at the moment it is about to hand a button's change to the
// toolkit.
struct Shared {
  std::atomic<int> clicks{0}, frames{0}, presses{0};
  std::mutex mutex;
  std::condition_variable changed;
  std::optional<int> hold_on;  // GLFW_PRESS or GLFW_RELEASE
  bool held = false;
};

class ClicksApp final : public App {
 public:
  explicit ClicksApp(Shared& shared) : shared_(shared) {}
  void update(GuiContext& ctx) override {
    if (WindowFrame* frame = ctx.window(); frame && !filter_set_) {
      frame->set_event_filter([&s = shared_](std::vector<InputEvent>& events) {
        for (const InputEvent& e : events)
          if (e.kind == InputEvent::Kind::Button && e.action == GLFW_PRESS) ++s.presses;
        std::unique_lock lock(s.mutex);
        if (!s.hold_on) return;
        for (const InputEvent& e : events) {
          if (e.kind != InputEvent::Kind::Button || e.action != *s.hold_on) continue;
          s.held = true;
          s.changed.notify_all();
          s.changed.wait_for(lock, 60s, [&] { return !s.hold_on; });
          s.held = false;
          return;
        }
      });
      filter_set_ = true;
    }
    RootArea root("clicks", to_imgui_colour(Colour{20, 24, 28, 255}));
    ImGui::SetCursorScreenPos(kButtonAt);
    if (ImGui::Button("Press me", kButtonSize)) ++shared_.clicks;
    ++shared_.frames;
  }

 private:
  Shared& shared_;
  bool filter_set_ = false;
};

TEST(NativeClicks, AClickCountsOnceOnTheButtonItWasMadeOnWhereverThePointerWentBeforeItsFrame) {
  zk::testsupport::XvfbOptions options;
  options.screen = "640x480x24";
  auto xvfb = zk::testsupport::Xvfb::start(options);
  if (!xvfb) GTEST_SKIP() << "Xvfb cannot start here: " << xvfb.error().chained_text();
  zk::testsupport::ScopedEnv display("DISPLAY", xvfb->display().c_str());

  Shared shared;
  std::string failure;
  std::thread person([&] {
    auto client = zk::testsupport::XClient::connect(xvfb->display());
    if (!client) return void(failure = "no X client");
    const auto window = client->wait_for_window(kAppId, 30s);
    if (!window) return void(failure = "the window never showed");
    testing::Pointer pointer(xvfb->display());
    const int on_x = window->x + static_cast<int>(kButtonAt.x + kButtonSize.x / 2.0F);
    const int on_y = window->y + static_cast<int>(kButtonAt.y + kButtonSize.y / 2.0F);
    const int off_x = window->x + 300, off_y = window->y + 250;
    // The frames the window draws for the input so far, and a few more.
    const auto settled = [&] {
      const int from = shared.frames;
      pointer.move(off_x + 1, off_y + 1);
      pointer.move(off_x, off_y);
      return eventually([&] { return shared.frames >= from + 2; });
    };
    const auto hold = [&](int action) {
      std::lock_guard lock(shared.mutex);
      shared.hold_on = action;
    };
    const auto wait_held = [&] {
      std::unique_lock lock(shared.mutex);
      return shared.changed.wait_for(lock, 30s, [&] { return shared.held; });
    };
    const auto let_go = [&] {
      std::lock_guard lock(shared.mutex);
      shared.hold_on.reset();
      shared.changed.notify_all();
    };
    // The window moved so that the button comes under a pointer that stays where it is.
    const int shift = 150;
    const auto window_moved = [&] {
      const int from = shared.frames;
      pointer.move(on_x + shift, on_y);
      if (!eventually([&] { return shared.frames > from; })) return false;
      const std::string to_x = std::to_string(window->x + shift);
      const std::string to_y = std::to_string(window->y);
      const auto moved =
          zk::testsupport::run_tool({"env", "DISPLAY=" + xvfb->display(), "xdotool", "windowmove",
                                     std::to_string(window->id), to_x, to_y},
                                    30s);
      return moved.status == 0 && eventually([&] {
               const auto now = client->wait_for_window(kAppId, 1s);
               return now && now->x == window->x + shift;
             });
    };
    struct Case {
      std::string what;
      std::optional<int> hold;  // the change whose frame waits while the pointer moves on
      bool away_before_release, window_moves;
      int counted;
    };
    const std::vector<Case> cases{
        {"pressed and released on it, in time", std::nullopt, false, false, 1},
        {"the pointer left after the release, before the press's frame", GLFW_PRESS, false, false,
         1},
        {"the pointer left before the release's frame", GLFW_RELEASE, false, false, 1},
        {"pressed on it, released away from it", std::nullopt, true, false, 0},
        {"the window moved under the pointer, which then clicked", std::nullopt, false, true, 1},
    };
    for (const Case& c : cases) {
      if (!settled()) return void(failure = c.what + ": the window drew no frames");
      const int before = shared.clicks;
      const int presses = shared.presses;
      if (c.window_moves) {
        if (!window_moved()) return void(failure = c.what + ": the window did not move");
      } else {
        pointer.move(on_x, on_y);
      }
      if (c.hold) hold(*c.hold);
      pointer.button(1, true);
      // The release comes after the press's frame, not in the same batch.
      if (c.hold == GLFW_PRESS ? !wait_held()
                               : !eventually([&] { return shared.presses > presses; }))
        return void(failure = c.what + ": no frame took the press");
      if (c.away_before_release) pointer.move(off_x, off_y);
      pointer.button(1, false);
      if (c.hold == GLFW_RELEASE) {
        if (!wait_held()) return void(failure = c.what + ": no frame took the release");
      }
      pointer.move(off_x, off_y);
      if (c.hold) let_go();
      if (c.counted > 0) {
        EXPECT_TRUE(eventually([&] { return shared.clicks > before; })) << c.what;
      }
      if (!settled()) return void(failure = c.what + ": the window drew no frames after");
      EXPECT_EQ(shared.clicks - before, c.counted) << c.what;
    }
    (void)client->request_close(window->id);
  });

  NativeOptions native;
  native.title = "Clicks";
  native.app_id = kAppId;
  native.inner_size = {400.0F, 300.0F};
  auto shown = run_native(native, [&](GuiContext&) { return std::make_unique<ClicksApp>(shared); });
  person.join();
  ASSERT_TRUE(shown) << shown.error().chained_text();
  EXPECT_EQ(failure, "");
}

}  // namespace
}  // namespace zorvik::gui::shell
