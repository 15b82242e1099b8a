// A session window's file transfer without a display: the first view asks for the host's home
// folder, listings and transfer updates reach it, closing it with nothing running hides it, and
// files dropped on it (and only on it) are sent.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <boost/asio/io_context.hpp>

#include <cfloat>
#include <fstream>
#include <future>
#include <set>
#include <thread>

#include <fmt/format.h>

#include "atlas_check.hpp"
#include "fake_sessions.hpp"
#include "zk/client/upload_files.hpp"
#include "zk/proto/version.hpp"
#include "zk/testsupport/eventually.hpp"
#include "zk/testsupport/temp_dir.hpp"
#include "zorvik/gui/theme.hpp"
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
    ViewerContext context;
    connections_.with_bulk = true;
    context.connector = connections_.connector();
    context.runtime = runtime_.get_executor();
    auto settings = std::make_shared<SettingsView>();
    settings->floating_toolbar = true;
    context.settings = settings;
    window_ = std::make_unique<SessionWindow>(
        7, zk::client::ConnectRequest{zk::client::routes::Direct{"pc:1", ""}, {}},
        std::move(context), files_only, 2, false);
    connections_.sessions.at(0).shared->peer_protocol.store(zk::proto::kProtocolVersion);
    connections_.sessions.at(0).shared->push_event(
        ev::Connected{"test-pc", "Linux", "AB:CD", std::nullopt, 1});
    frame();
    (void)connections_.sent();
  }

  void frame() {
    ctx_.make_current();
    ImGui::GetIO().MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    ctx_.begin_frame(ImVec2(1280, 800), 1.0F / 60.0F);
    window_->ui(ctx_);
    ctx_.end_frame();
  }

  bool shows(const std::string& label) const {
    for (const auto& w : window_->widgets())
      if (w.label == label) return true;
    return false;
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
                                                          std::size_t count) {
    for (shell::FileDrop& drop : drops) {
      frame_.drops_ = {std::move(drop)};
      frame();
      frame_.drops_.clear();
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
  shell::GuiContext ctx_;
  FakeFrame frame_;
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

TEST_F(SessionFilesTest, FilesDroppedOnTheFilesWindowAreSentAndThoseDroppedBesideItAreNot) {
  remote_home_shown();
  if (HasFatalFailure()) return;
  std::ofstream(here_.path() / "beside.txt") << "no";
  std::ofstream(here_.path() / "on it.txt") << "yes";
  // The files window opens at its first place, (60, 60), 1000 x 640: the first drop lands on the
  // picture to its right, the second on the window.
  const auto uploads = uploads_after({{1200.0F, 400.0F, {(here_.path() / "beside.txt").string()}},
                                      {500.0F, 400.0F, {(here_.path() / "on it.txt").string()}}},
                                     1);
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

TEST_F(SessionFilesTest, EveryLabelOfTheFilesWindowIsInTheFontAtlas) {
  theme::install_fonts(ctx_, true);
  window_->toggle_files();
  frame();
  connections_.sessions[0].shared->push_event(ev::FolderListing{
      {"/home/them", {{"notes.txt", false, 2048}, {"Projects", true, 0}}, std::nullopt}});
  frame();
  frame();
  std::set<std::string> texts;
  for (const auto& w : window_->widgets()) {
    if (!w.label.empty()) texts.insert(w.label);
    if (!w.hover.empty()) texts.insert(w.hover);
  }
  ASSERT_TRUE(texts.contains("\xF0\x9F\x93\x81 Projects")) << "no folder row";
  ASSERT_TRUE(texts.contains("\xF0\x9F\x93\x84 notes.txt")) << "no file row";
  const shell::FontId id{16.0F, shell::FontFamily::named(widgets::kSymbolsFamily)};
  ImFont* font = ctx_.font(id);
  frame();
  ASSERT_TRUE(ctx_.baked_fonts().contains(id));
  EXPECT_EQ(testing::missing_glyphs(font, texts), std::vector<std::string>{});
}

TEST_F(SessionFilesTest, HidingTheFilesWindowStopsNoTransfer) {
  remote_home_shown();
  if (HasFatalFailure()) return;
  std::ofstream(here_.path() / "late.txt") << "still goes";
  // Dropped, then hidden before the send's walk has ended.
  frame_.drops_ = {{500.0F, 400.0F, {(here_.path() / "late.txt").string()}}};
  frame();
  frame_.drops_.clear();
  window_->toggle_files();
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
