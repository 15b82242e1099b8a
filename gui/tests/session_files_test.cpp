// A session window's file transfer without a display: the first view asks for the host's home
// folder, listings and transfer updates reach it, and closing it with nothing running hides it.
#include <gtest/gtest.h>

#include <imgui.h>

#include <cfloat>

#include "fake_sessions.hpp"
#include "zorvik/gui/viewer/session_window.hpp"

namespace zorvik::gui::viewer {
namespace {

namespace ev = zk::client::events;
namespace th = zk::proto::to_host;

class SessionFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx_.set_window(&frame_);
    ViewerContext context;
    context.connector = connections_.connector();
    auto settings = std::make_shared<SettingsView>();
    settings->floating_toolbar = true;
    context.settings = settings;
    window_ = std::make_unique<SessionWindow>(
        7, zk::client::ConnectRequest{zk::client::routes::Direct{"pc:1", ""}, {}},
        std::move(context), false, 2, false);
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

}  // namespace
}  // namespace zorvik::gui::viewer
