// A session window's file transfer without a display: the first view asks for the host's home
// folder, listings and transfer updates reach it, it is a native window of its own that closing
// with nothing running hides, and files dropped on it (and not on the session window) are sent.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <boost/asio/io_context.hpp>

#include <algorithm>
#include <cfloat>
#include <fstream>
#include <future>
#include <set>
#include <thread>
#include <tuple>

#include <fmt/format.h>

#include "atlas_check.hpp"
#include "fake_sessions.hpp"
#include "zk/client/upload_files.hpp"
#include "zk/proto/version.hpp"
#include "zk/testsupport/eventually.hpp"
#include "zk/testsupport/temp_dir.hpp"
#include "zorvik/gui/theme.hpp"
#include "zorvik/gui/tweaks_lookup.hpp"
#include "zorvik/gui/viewer/session_window.hpp"
#include "zorvik/gui/widgets/symbols.hpp"

namespace zorvik::gui::viewer {
namespace {

namespace ev = zk::client::events;
namespace th = zk::proto::to_host;

class SessionFilesTest : public ::testing::Test {
 protected:
  void SetUp() override { open(false); }
  void TearDown() override {
    window_.reset();
    // The shared pool for file work may still hold work of this test's runtime, which goes with
    // the test: it is let through, the runtime running what comes back, before then.
    // What comes back can queue more: until a pass ends with nothing having come back.
    for (std::size_t ran = 1; ran > 0;) {
      ran = 0;
      auto drained = std::async(std::launch::async, zk::client::drain_file_work);
      while (drained.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
        runtime_.restart();
        ran += runtime_.poll();
      }
      runtime_.restart();
      ran += runtime_.poll();
    }
  }

  void open(bool files_only) {
    files_only_ = files_only;
    ctx_.set_window(&frame_);
    files_ctx_.set_window(&files_frame_);
    ViewerContext context;
    connections_.with_bulk = true;
    context.connector = connections_.connector();
    context.runtime = runtime_.get_executor();
    settings_ = std::make_shared<SettingsView>();
    settings_->floating_toolbar = true;
    context.settings = settings_;
    window_ = std::make_unique<SessionWindow>(
        7, zk::client::ConnectRequest{zk::client::routes::Direct{"pc:1", ""}, {}},
        std::move(context), files_only, 2, false);
    connections_.sessions.at(0).shared->peer_protocol.store(zk::proto::kProtocolVersion);
    connections_.sessions.at(0).shared->push_event(
        ev::Connected{"test-pc", "Linux", "AB:CD", std::nullopt, 1});
    frame();
    (void)connections_.sent();
  }

  // A frame of the session window, then one of the file transfer's own window while it shows.
  void frame(ImVec2 pointer = ImVec2(-FLT_MAX, -FLT_MAX), bool down = false) {
    ctx_.make_current();
    ImGui::GetIO().MousePos = pointer;
    ImGui::GetIO().MouseDown[0] = down;
    ctx_.begin_frame(ImVec2(1280, 800), 1.0F / 60.0F);
    window_->ui(ctx_);
    ctx_.end_frame();
    if (!window_->files_window_shown()) return;
    files_ctx_.make_current();
    ImGui::GetIO().MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    files_ctx_.begin_frame(ImVec2(1000, 640), 1.0F / 60.0F);
    window_->files_window_ui(files_ctx_);
    files_ctx_.end_frame();
  }

  // Whether the session window or the file transfer window showed `label` in its last frame.
  bool shows(const std::string& label) const {
    for (const auto* record : {&window_->widgets(), &window_->files_widgets()})
      for (const auto& w : *record)
        if (w.label == label) return true;
    return false;
  }

  // Presses and releases the primary button over a widget of the session window.
  void click(const std::string& label) {
    std::optional<widgets::WidgetRecord> target;
    for (const auto& w : window_->widgets())
      if (w.label == label) target = w;
    ASSERT_TRUE(target) << label;
    const ImVec2 at((target->interact.min_x + target->interact.max_x) / 2.0F,
                    (target->interact.min_y + target->interact.max_y) / 2.0F);
    frame(at);
    frame(at, true);
    frame(at, false);
    frame(at);
  }

  // The remote pane shows the host's home folder, as answered to the window's first request.
  void remote_home_shown() {
    if (!files_only_) window_->toggle_files();
    frame();
    (void)connections_.sent();
    connections_.sessions[0].shared->push_event(
        ev::FolderListing{{"/home/them", {}, std::nullopt}});
    frame();
    ASSERT_TRUE(window_->file_transfer());
    ASSERT_EQ(window_->file_transfer()->remote.path, "/home/them");
  }

  // What each frame drops, in turn; then the uploads the session was given, by remote path and
  // whether they replace, once `count` have come (or 30 s have passed).
  std::vector<std::pair<std::string, bool>> uploads_after(std::vector<shell::FileDrop> drops,
                                                          std::size_t count,
                                                          FakeFrame* on = nullptr) {
    FakeFrame& target = on ? *on : frame_;
    for (shell::FileDrop& drop : drops) {
      target.drops_ = {std::move(drop)};
      frame();
      target.drops_.clear();
    }
    std::vector<std::pair<std::string, bool>> out;
    (void)zk::testsupport::eventually(
        [&] {
          frame();
          runtime_.restart();
          runtime_.poll();
          for (auto& m : connections_.bulk_sent())
            if (auto* u = std::get_if<th::UploadTo>(&m)) out.emplace_back(u->path, u->replace);
          return out.size() >= count;
        },
        std::chrono::seconds(30));
    return out;
  }

  bool files_only_ = false;
  boost::asio::io_context runtime_;
  zk::testsupport::TempDir here_;
  Connections connections_;
  std::shared_ptr<SettingsView> settings_;
  shell::GuiContext ctx_;
  FakeFrame frame_;
  // The file transfer's own native window.
  shell::GuiContext files_ctx_;
  FakeFrame files_frame_;
  std::unique_ptr<SessionWindow> window_;
};

TEST_F(SessionFilesTest, TheFirstViewAsksForTheHomeFolderAndListingsFillIt) {
  window_->toggle_files();
  frame();
  ASSERT_TRUE(window_->file_transfer());
  std::vector<std::string> listed;
  for (auto& m : connections_.sent())
    if (auto* l = std::get_if<th::ListFolder>(&m)) listed.push_back(l->path);
  EXPECT_EQ(listed, std::vector<std::string>{""});

  connections_.sessions[0].shared->push_event(
      ev::FolderListing{{"/home/them", {{"notes.txt", false, 2048}}, std::nullopt}});
  frame();
  frame();
  EXPECT_EQ(window_->file_transfer()->remote.path, "/home/them");
  EXPECT_TRUE(shows("\xF0\x9F\x93\x84 notes.txt"));
  EXPECT_TRUE(shows("test-pc"));

  // An update for a transfer the window did not start is told as before.
  connections_.sessions[0].shared->push_event(
      ev::TransferProgress{"x", std::string("refused"), 0, 0, 5, true});
  frame();
  ASSERT_FALSE(window_->notices().empty());
  EXPECT_EQ(window_->notices().back().text, "Transfer failed: refused");
}

TEST_F(SessionFilesTest, AHomeRefusedForLackOfControlIsAskedAgainOnceControlComes) {
  auto& shared = *connections_.sessions[0].shared;
  shared.push_event(ev::AccessChanged{std::nullopt, 0});
  frame();
  window_->toggle_files();
  frame();
  const auto home_asks = [&] {
    int n = 0;
    for (auto& m : connections_.sent())
      if (auto* l = std::get_if<th::ListFolder>(&m)) n += l->path.empty() ? 1 : 100;
    return n;
  };
  // The host answers a listing asked without control with a notice only.
  EXPECT_EQ(home_asks(), 1);
  for (int i = 0; i < 3; ++i)
    frame();
  EXPECT_EQ(home_asks(), 0);
  EXPECT_TRUE(window_->file_transfer()->remote.path.empty());

  shared.push_event(ev::AccessChanged{std::nullopt, 1});
  frame();
  frame();
  EXPECT_EQ(home_asks(), 1);
  shared.push_event(ev::FolderListing{{"/home/them", {{"notes.txt", false, 2048}}, std::nullopt}});
  frame();
  frame();
  EXPECT_EQ(window_->file_transfer()->remote.path, "/home/them");
  EXPECT_TRUE(shows("\xF0\x9F\x93\x84 notes.txt"));
  // Control taken away and given back with a folder shown asks nothing again.
  shared.push_event(ev::AccessChanged{std::nullopt, 0});
  frame();
  shared.push_event(ev::AccessChanged{std::nullopt, 1});
  frame();
  frame();
  EXPECT_EQ(home_asks(), 0);
}

TEST_F(SessionFilesTest, FilesDroppedOnTheFileTransferWindowAreSentAndThoseOnTheSessionAreNot) {
  remote_home_shown();
  if (HasFatalFailure()) return;
  std::ofstream(here_.path() / "beside.txt") << "no";
  std::ofstream(here_.path() / "on it.txt") << "yes";
  // The first drop lands on the session window's picture, the second anywhere on the file
  // transfer's own window.
  frame_.drops_ = {{500.0F, 400.0F, {(here_.path() / "beside.txt").string()}}};
  frame();
  frame_.drops_.clear();
  const auto uploads =
      uploads_after({{20.0F, 600.0F, {(here_.path() / "on it.txt").string()}}}, 1, &files_frame_);
  EXPECT_EQ(uploads, (std::vector<std::pair<std::string, bool>>{{"/home/them/on it.txt", false}}));
  // The file sent still streams its content; no second file follows it.
  for (int i = 0; i < 20; ++i) {
    frame();
    runtime_.restart();
    runtime_.poll();
    for (auto& m : connections_.bulk_sent())
      if (auto* u = std::get_if<th::UploadTo>(&m)) ADD_FAILURE() << "also sent: " << u->path;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// The file transfer is a native window of its own beside the session window, kept open by the
// main window while the session has it open; its close button closes only it.
TEST_F(SessionFilesTest, TheFileTransferIsANativeWindowOfItsOwnThatClosesByItself) {
  // The main window's frame, which keeps the windows open.
  class KeepingFrame final : public shell::WindowFrame {
   public:
    const std::vector<shell::InputEvent>& events() const override { return none_; }
    const std::vector<shell::InputEvent>& chords() const override { return none_; }
    bool focused() const override { return true; }
    bool close_requested() const override { return false; }
    bool fullscreen() const override { return false; }
    bool minimized() const override { return false; }
    std::array<int, 2> inner_size() const override { return {320, 200}; }
    std::uint32_t x11_window() const override { return 0; }
    void set_title(const std::string&) override {}
    void focus() override {}
    void set_fullscreen(bool) override {}
    void set_pointer_locked(bool) override {}
    void move_pointer(float, float) override {}
    void set_chord_filter(shell::ChordFilter) override {}
    void show_viewport(std::uint64_t id, const shell::NativeOptions& options,
                       shell::ViewportDraw draw) override {
      kept.emplace_back(id, options, std::move(draw));
    }
    void request_root_repaint() override {}
    std::vector<std::tuple<std::uint64_t, shell::NativeOptions, shell::ViewportDraw>> kept;

   private:
    std::vector<shell::InputEvent> none_;
  };
  Connections connections;
  ViewerContext context;
  context.connector = connections.connector();
  context.runtime = runtime_.get_executor();
  context.settings = settings_;
  auto shared = std::make_shared<SharedWindow>(
      3, zk::client::ConnectRequest{zk::client::routes::Direct{"pc:1", ""}, {}}, std::move(context),
      false, 2, false);
  connections.sessions.at(0).shared->push_event(
      ev::Connected{"test-pc", "Linux", "AB:CD", std::nullopt, 1});
  shell::GuiContext root;
  KeepingFrame main;
  root.set_window(&main);
  auto main_frame = [&] {
    main.kept.clear();
    root.make_current();
    root.begin_frame(ImVec2(320, 200), 1.0F / 60.0F);
    SessionWindow::show_viewport(shared, root);
    root.end_frame();
  };
  // Draws the window the main window kept in place `which`, in `ctx`.
  auto draw = [&](std::size_t which, shell::GuiContext& ctx, ImVec2 size) {
    if (which >= main.kept.size()) return false;
    ctx.make_current();
    ImGui::GetIO().MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    ctx.begin_frame(size, 1.0F / 60.0F);
    std::get<2>(main.kept[which])(ctx);
    ctx.end_frame();
    return true;
  };
  auto titles = [&] {
    std::vector<std::string> out;
    for (const auto& kept : main.kept)
      out.push_back(std::get<1>(kept).title);
    return out;
  };

  main_frame();
  ASSERT_TRUE(draw(0, ctx_, ImVec2(1280, 800)));
  main_frame();
  const std::string session_title = "test-pc — Zorvik";
  EXPECT_EQ(titles(), std::vector<std::string>{session_title});
  {
    std::lock_guard lock(shared->mutex);
    shared->window.toggle_files();
  }
  ASSERT_TRUE(draw(0, ctx_, ImVec2(1280, 800)));
  main_frame();
  const std::string files_title = "File transfer — test-pc — Zorvik";
  ASSERT_EQ(titles(), (std::vector<std::string>{session_title, files_title}));
  const shell::NativeOptions& files = std::get<1>(main.kept[1]);
  EXPECT_EQ(files.inner_size, tweaks::current()->windows.files);
  EXPECT_EQ(files.min_inner_size, std::optional(tweaks::current()->windows.files_min));
  EXPECT_EQ(files.icon_size, 64U);
  EXPECT_FALSE(files.icon.empty());
  EXPECT_NE(std::get<0>(main.kept[0]), std::get<0>(main.kept[1]));
  // It draws the file transfer, which the session window does not.
  ASSERT_TRUE(draw(1, files_ctx_, ImVec2(1000, 640)));
  auto has = [](const std::vector<widgets::WidgetRecord>& record, const std::string& label) {
    return std::any_of(record.begin(), record.end(),
                       [&](const widgets::WidgetRecord& w) { return w.label == label; });
  };
  {
    std::lock_guard lock(shared->mutex);
    EXPECT_TRUE(has(shared->window.files_widgets(), "test-pc"));
    EXPECT_FALSE(has(shared->window.widgets(), "Transfers"));
    EXPECT_TRUE(has(shared->window.files_widgets(), "Transfers"));
  }

  // Its own close button, with nothing running, closes it and leaves the session window.
  files_frame_.close_ = true;
  ASSERT_TRUE(draw(1, files_ctx_, ImVec2(1000, 640)));
  files_frame_.close_ = false;
  {
    std::lock_guard lock(shared->mutex);
    EXPECT_FALSE(shared->window.files_open());
    EXPECT_TRUE(shared->window.is_open());
  }
  main_frame();
  EXPECT_EQ(titles(), std::vector<std::string>{session_title});
  {
    std::lock_guard lock(shared->mutex);
    shared->window.close();
  }
}

TEST_F(SessionFilesTest, EveryLabelOfTheFilesWindowIsInTheFontAtlas) {
  theme::install_fonts(files_ctx_, true);
  window_->toggle_files();
  frame();
  connections_.sessions[0].shared->push_event(ev::FolderListing{
      {"/home/them", {{"notes.txt", false, 2048}, {"Projects", true, 0}}, std::nullopt}});
  frame();
  frame();
  std::set<std::string> texts;
  for (const auto& w : window_->files_widgets()) {
    if (!w.label.empty()) texts.insert(w.label);
    if (!w.hover.empty()) texts.insert(w.hover);
  }
  ASSERT_TRUE(texts.contains("\xF0\x9F\x93\x81 Projects")) << "no folder row";
  ASSERT_TRUE(texts.contains("\xF0\x9F\x93\x84 notes.txt")) << "no file row";
  const shell::FontId id{16.0F, shell::FontFamily::named(widgets::kSymbolsFamily)};
  files_ctx_.make_current();
  ImFont* font = files_ctx_.font(id);
  frame();
  ASSERT_TRUE(files_ctx_.baked_fonts().contains(id));
  EXPECT_EQ(testing::missing_glyphs(font, texts), std::vector<std::string>{});
}

TEST_F(SessionFilesTest, HidingTheFilesWindowStopsNoTransfer) {
  remote_home_shown();
  if (HasFatalFailure()) return;
  std::ofstream(here_.path() / "late.txt") << "still goes";
  // Dropped, then hidden with the toolbar's button before the send's walk has ended.
  settings_->floating_toolbar = false;
  frame();
  files_frame_.drops_ = {{500.0F, 400.0F, {(here_.path() / "late.txt").string()}}};
  frame();
  files_frame_.drops_.clear();
  click("\xF0\x9F\x93\x81 Files");
  EXPECT_FALSE(window_->files_window_shown());
  const auto uploads = uploads_after({}, 1);
  EXPECT_EQ(uploads, (std::vector<std::pair<std::string, bool>>{{"/home/them/late.txt", false}}));
}

TEST_F(SessionFilesTest, AFilesOnlyWindowTakesFilesDroppedAnywhereOnIt) {
  connections_ = Connections{};
  open(true);
  // A files-only session needs the person's yes.
  connections_.sessions[0].shared->push_event(ev::FileAccess{true});
  remote_home_shown();
  if (HasFatalFailure()) return;
  std::ofstream(here_.path() / "a.txt") << "a";
  std::ofstream(here_.path() / "b.txt") << "b";
  const auto uploads = uploads_after(
      {{5.0F, 5.0F, {(here_.path() / "a.txt").string(), (here_.path() / "b.txt").string()}}}, 2);
  EXPECT_EQ(uploads, (std::vector<std::pair<std::string, bool>>{{"/home/them/a.txt", false},
                                                                {"/home/them/b.txt", false}}));
}

}  // namespace
}  // namespace zorvik::gui::viewer
