// The Controls menu of a session window 800 points wide, drawn on Xvfb in this process with its
// floating toolbar (compact in a window this narrow): XTest opens the menu and rests the pointer
// on an entry whose hover text is long, and the tooltip that opens is wrapped into lines that
// stay inside the window, read from the toolkit's own
// record of it while the frame is drawn and looked at in the program's capture of the screen.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "native_viewer.hpp"
#include "screen_regions.hpp"
#include "zk/testsupport/run_tool.hpp"
#include "zk/testsupport/x_client.hpp"
#include "zk/testsupport/xvfb.hpp"
#include "zorvik/gui/widgets/widget_record.hpp"

namespace zorvik::gui::viewer {
namespace {

using namespace std::chrono_literals;
namespace ev = zk::client::events;

constexpr float kWidth = 800.0F, kHeight = 600.0F;
constexpr const char* kEntry = "Send keys as single presses";

// Draws the session window in the main window and keeps, for the test's thread, the widgets of
// the last frame and the tooltip's place.
class NarrowApp final : public shell::App {
 public:
  explicit NarrowApp(SessionWindow& window) : window_(window) {}
  void update(shell::GuiContext& ctx) override {
    if (!fonts_) theme::install_fonts(ctx, true);
    fonts_ = true;
    window_.ui(ctx);
    std::optional<ImRect> tip;
    const ImGuiContext& g = *GImGui;
    for (ImGuiWindow* w : g.Windows) {
      if ((w->Flags & ImGuiWindowFlags_Tooltip) != 0 && w->Active) tip = w->Rect();
    }
    std::lock_guard lock(mutex);
    widgets = window_.widgets();
    tooltip = tip;
    line = ImGui::GetTextLineHeightWithSpacing();
  }

  std::mutex mutex;
  std::vector<widgets::WidgetRecord> widgets;
  std::optional<ImRect> tooltip;
  float line = 0.0F;

 private:
  SessionWindow& window_;
  bool fonts_ = false;
};

TEST(ViewerNarrowHoverOnXvfb, TheControlsMenusLongHoverWrapsInsideAWindow800PointsWide) {
  auto server = zk::testsupport::Xvfb::start({});
  if (!server) GTEST_SKIP() << "Xvfb cannot start here: " << server.error().chained_text();
  ::setenv("DISPLAY", server->display().c_str(), 1);
  auto x = zk::testsupport::XClient::connect(server->display());
  ASSERT_TRUE(x) << x.error().chained_text();

  Connections connections;
  ViewerContext context;
  context.connector = connections.connector();
  auto settings = std::make_shared<SettingsView>();
  settings->floating_toolbar = true;
  context.settings = settings;
  SessionWindow window(1, zk::client::ConnectRequest{zk::client::routes::Direct{"pc:1", ""}, {}},
                       std::move(context), false, 2, false);
  connections.sessions.at(0).shared->peer_protocol = 18;
  connections.sessions.at(0).shared->push_event(
      ev::Connected{"test-pc", "Linux", "AB:CD", std::nullopt, 1});
  NarrowApp* app = nullptr;
  std::atomic<bool> started{false};

  std::optional<ImRect> tip;
  float line = 0.0F;
  std::string hover;
  std::string failure;
  std::thread driver([&] {
    auto main = x->wait_for_window("zorvik-test-main", 30s);
    if (!main || !eventually([&] { return started.load(); })) {
      failure = "the window did not open";
      if (main) (void)x->request_close(main->id);
      return;
    }
    const auto find = [&](const std::string& label) {
      std::optional<widgets::WidgetRecord> found;
      (void)eventually([&] {
        std::lock_guard lock(app->mutex);
        for (const auto& r : app->widgets)
          if (r.label == label) found = r;
        return found.has_value();
      });
      return found;
    };
    const auto point = [&](const widgets::WidgetRecord& r) {
      (void)x->move_pointer(
          static_cast<std::int16_t>(main->x + (r.interact.min_x + r.interact.max_x) / 2.0F),
          static_cast<std::int16_t>(main->y + (r.interact.min_y + r.interact.max_y) / 2.0F));
    };
    // Where it settled: the row moves in its first frames as its labels take their widths, and
    // a drop-down takes its place in the frames after it opened.
    const auto settled = [&](const std::string& label) {
      auto found = find(label);
      for (int i = 0; i < 10 && found; ++i) {
        std::this_thread::sleep_for(600ms);
        const auto again = find(label);
        if (again && again->rect == found->rect) break;
        found = again;
      }
      return found;
    };
    // The floating row, compact in a window this narrow, comes with the pointer at the top; the
    // menu opens with a click on "Controls". (A click can be lost on a loaded machine: the row
    // is brought again and the click made again, at most three times.)
    std::optional<widgets::WidgetRecord> controls;
    const auto menu_open = [&] {
      std::lock_guard lock(app->mutex);
      for (const auto& r : app->widgets)
        if (r.label == kEntry) return true;
      return false;
    };
    for (int attempt = 0; attempt < 3; ++attempt) {
      (void)x->move_pointer(static_cast<std::int16_t>(main->x + kWidth / 2),
                            static_cast<std::int16_t>(main->y + 2));
      controls = settled("Controls");
      if (!controls) break;
      // A click only slow to arrive has opened it meanwhile: another would close it again.
      if (attempt > 0 && menu_open()) break;
      point(*controls);
      std::this_thread::sleep_for(200ms);
      // Held as a person holds it, over more than one frame.
      for (const char* step : {"mousedown", "mouseup"}) {
        (void)zk::testsupport::run_tool(
            {"env", "DISPLAY=" + server->display(), "xdotool", step, "1"}, 30s);
        std::this_thread::sleep_for(150ms);
      }
      const bool opened = eventually(menu_open, 15s);
      if (opened) break;
      std::cout << "the Controls menu did not open at attempt " << attempt + 1 << "\n";
    }
    if (!controls) {
      failure = "no Controls menu";
    } else {
      const auto entry = settled(kEntry);
      if (!entry) {
        failure = "the Controls menu did not open";
        testing::ScreenReader(server->display()).now().keep("controls-menu-missing");
        std::lock_guard lock(app->mutex);
        for (const auto& r : app->widgets)
          failure += "; " + r.kind + " " + r.label;
      } else {
        hover = entry->hover;
        point(*entry);
        // Still, as a person waits for the text.
        // The tooltip, once it has come to its size (a window fitting its text takes a frame).
        std::optional<ImRect> before;
        (void)eventually([&] {
          std::this_thread::sleep_for(300ms);
          std::lock_guard lock(app->mutex);
          const bool same = before && app->tooltip && before->Min.x == app->tooltip->Min.x &&
                            before->Min.y == app->tooltip->Min.y &&
                            before->Max.x == app->tooltip->Max.x &&
                            before->Max.y == app->tooltip->Max.y;
          before = tip = app->tooltip;
          line = app->line;
          return same && tip->GetHeight() > 0.0F;
        });
        testing::ScreenReader screen(server->display());
        std::this_thread::sleep_for(300ms);
        screen.now().keep("controls-hover-800");
      }
    }
    (void)x->request_close(main->id);
  });

  shell::NativeOptions options;
  options.title = "viewer test";
  options.app_id = "zorvik-test-main";
  options.inner_size = {kWidth, kHeight};
  const zk::Status run = shell::run_native(options, [&](shell::GuiContext&) {
    auto made = std::make_unique<NarrowApp>(window);
    app = made.get();
    started = true;
    return made;
  });
  driver.join();
  EXPECT_TRUE(run) << run.error().chained_text();
  ASSERT_EQ(failure, "");
  window.close();

  // A long text, shown in more than one line and whole inside the window.
  ASSERT_GT(hover.size(), 100U) << hover;
  ASSERT_TRUE(tip) << "no tooltip over the entry";
  EXPECT_GE(tip->Min.x, 0.0F);
  EXPECT_LE(tip->Max.x, kWidth);
  EXPECT_LE(tip->Max.y, kHeight);
  EXPECT_GT(tip->GetHeight(), 2.5F * line) << "one line only";
}

}  // namespace
}  // namespace zorvik::gui::viewer
