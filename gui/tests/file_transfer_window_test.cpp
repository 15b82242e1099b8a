// The file transfer window drawn without a display: its buttons, selection boxes and dialogs,
// driven by pointer clicks, over real temporary folders.
#include <gtest/gtest.h>

#include <imgui.h>

#include <boost/asio/io_context.hpp>

#include <cfloat>
#include <fstream>

#include "zk/proto/version.hpp"
#include "zk/testsupport/temp_dir.hpp"
#include "zorvik/gui/files/file_transfer_window.hpp"
#include "zorvik/gui/widgets/widget_record.hpp"

namespace zorvik::gui::files {
namespace {

namespace th = zk::proto::to_host;
using zk::proto::ControllerToHost;

class FileWindowTest : public ::testing::Test {
 protected:
  FileWindowTest() {
    auto [tx, rx] = zk::base::make_queue<ControllerToHost>();
    session_.outgoing = std::move(tx);
    outgoing_ = std::move(rx);
    auto [btx, brx] = zk::base::make_queue<ControllerToHost>();
    session_.bulk = std::move(btx);
    bulk_ = std::move(brx);
    session_.shared = std::make_shared<zk::client::SessionShared>();
    session_.shared->peer_protocol.store(zk::proto::kProtocolVersion);
    link_.session = &session_;
    for (const char* name : {"a.txt", "b.txt"})
      std::ofstream(home_.path() / name) << name;
    window_ = std::make_unique<FileTransferWindow>(
        "office-pc", home_.path(), FileTransferWindow::Clock(), walks_.get_executor());
    frame();
  }

  void frame(ImVec2 pointer = ImVec2(-FLT_MAX, -FLT_MAX), bool down = false) {
    ctx_.make_current();
    ImGui::GetIO().MousePos = pointer;
    ImGui::GetIO().MouseDown[0] = down;
    ctx_.begin_frame(ImVec2(1280, 800), 1.0F / 60.0F);
    widgets::FrameRecord record;
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(1280, 800));
    ImGui::Begin("Files", nullptr, ImGuiWindowFlags_NoSavedSettings);
    window_->ui(ctx_, link_, allowed_);
    ImGui::End();
    ctx_.end_frame();
    widgets_ = record.take();
  }

  std::vector<widgets::WidgetRecord> find(const std::string& label) const {
    std::vector<widgets::WidgetRecord> out;
    for (const auto& w : widgets_)
      if (w.label == label) out.push_back(w);
    return out;
  }
  bool shows(const std::string& label) const { return !find(label).empty(); }

  void click(const std::string& label, std::size_t nth = 0) {
    const auto found = find(label);
    ASSERT_GT(found.size(), nth) << "no widget \"" << label << "\" " << nth;
    const auto& box = found[nth].interact;
    const ImVec2 mid((box.min_x + box.max_x) / 2, (box.min_y + box.max_y) / 2);
    frame(mid, true);
    frame(mid, false);
    frame();
  }

  std::vector<ControllerToHost> sent() {
    std::vector<ControllerToHost> out;
    while (auto m = outgoing_.try_pop())
      out.push_back(std::move(*m));
    return out;
  }

  void remote_shows(std::vector<FileEntry> entries) {
    window_->request_home(link_);
    window_->on_listing(link_, "/r", entries, std::nullopt);
    (void)sent();
    frame();
  }

  zk::testsupport::TempDir home_;
  boost::asio::io_context walks_;
  zk::client::ClientSession session_;
  zk::base::Receiver<ControllerToHost> outgoing_;
  zk::base::Receiver<ControllerToHost> bulk_;
  FileLink link_;
  bool allowed_ = true;
  shell::GuiContext ctx_;
  std::unique_ptr<FileTransferWindow> window_;
  std::vector<widgets::WidgetRecord> widgets_;
};

TEST_F(FileWindowTest, PanesSelectionAndTheSendButton) {
  EXPECT_TRUE(shows("This computer"));
  EXPECT_TRUE(shows("office-pc"));
  EXPECT_TRUE(shows("\xF0\x9F\x93\x84 a.txt"));
  // The remote pane has nothing yet: its "Select all" selects nothing.
  ASSERT_EQ(find("Select all").size(), 2u);
  click("Select all", 1);
  EXPECT_TRUE(window_->remote.selected.empty());
  click("Select all", 0);
  EXPECT_EQ(window_->local.selected, (std::set<std::string>{"a.txt", "b.txt"}));
  EXPECT_TRUE(shows("2 selected"));
  // Sending waits for the first remote listing.
  ASSERT_TRUE(shows("\xE2\x96\xB6"));
  EXPECT_FALSE(find("\xE2\x96\xB6")[0].enabled);
  remote_shows({{"a.txt", false, 1}});
  EXPECT_TRUE(find("\xE2\x96\xB6")[0].enabled);
  EXPECT_FALSE(find("\xE2\x97\x80")[0].enabled);

  click("\xE2\x96\xB6");
  ASSERT_TRUE(window_->conflict);
  EXPECT_TRUE(shows("1 of the selected items already exist on the remote computer:"));
  click("Cancel", 1);
  EXPECT_FALSE(window_->conflict);
  EXPECT_EQ(window_->log_lines.back().text, "cancelled");
  EXPECT_TRUE(shows("[00:00] cancelled"));

  // A plain click on a row selects it alone.
  click("\xF0\x9F\x93\x84 b.txt");
  EXPECT_EQ(window_->local.selected, (std::set<std::string>{"b.txt"}));
}

// A host's listing of any length and any names: only the rows in sight are laid out, and a
// name's control characters show escaped instead of breaking or cutting its row.
TEST_F(FileWindowTest, AHundredThousandEntriesLayOutOnlyTheRowsInSightWithNamesEscaped) {
  std::vector<FileEntry> entries;
  entries.push_back({"line\nfeed", false, 1});
  entries.push_back({std::string("nul\0cut", 7), false, 1});
  for (int i = 0; i < 100'000; ++i)
    entries.push_back({"f" + std::to_string(i), false, 1});
  remote_shows(entries);
  EXPECT_TRUE(shows("\xF0\x9F\x93\x84 line\\nfeed"));
  EXPECT_TRUE(shows("\xF0\x9F\x93\x84 nul\\u{0}cut"));
  std::size_t rows = 0;
  for (const auto& w : widgets_)
    rows += w.kind == "selectable" ? 1 : 0;
  EXPECT_LT(rows, 200U);
}

TEST_F(FileWindowTest, TheConflictQuestionListsEightNamesThenTheRest) {
  std::vector<FileEntry> many;
  for (int i = 0; i < 10; ++i) {
    const std::string name = "f" + std::to_string(i);
    std::ofstream(home_.path() / name) << "x";
    many.push_back({name, false, 1});
  }
  window_->open_local(home_.path().string());
  remote_shows(many);
  for (const auto& e : many)
    window_->local.selected.insert(e.name);
  window_->start_transfer(link_, true);
  // The question's window settles into its size first.
  for (int i = 0; i < 3; ++i)
    frame();
  EXPECT_TRUE(shows("Files already exist") || shows("10 of the selected items already exist on "
                                                    "the remote computer:"));
  int listed = 0;
  for (const auto& w : widgets_)
    if (w.label.starts_with("  f")) ++listed;
  EXPECT_EQ(listed, 8);
  EXPECT_TRUE(shows("  \xE2\x80\xA6 and 2 more"));
  click("Skip them");
  EXPECT_FALSE(window_->conflict);
}

TEST_F(FileWindowTest, CancelClosesAtOnceWhenIdleAndAsksOtherwise) {
  click("Cancel");
  EXPECT_TRUE(window_->close_now);
  EXPECT_FALSE(window_->close_asked);

  window_->close_now = false;
  remote_shows({{"big", false, 100}});
  window_->transfer_selection(link_, false, {"big"});
  frame();
  EXPECT_TRUE(shows("1 in progress"));
  EXPECT_TRUE(shows("\xE2\x97\x80 big  0 B / 100 B"));
  click("Cancel");
  EXPECT_FALSE(window_->close_now);
  ASSERT_TRUE(window_->close_asked);
  EXPECT_TRUE(shows("1 transfer(s) are still running: closing stops them half way."));
  click("Keep copying");
  EXPECT_FALSE(window_->close_asked);
  click("Cancel");
  click("Close anyway");
  EXPECT_TRUE(window_->close_now);
  EXPECT_EQ(window_->transfers.begin()->second.error, std::string(kCancelledText));
  EXPECT_TRUE(session_.shared->cancelled_transfers.lock()->contains(kFirstTransferId));
}

TEST_F(FileWindowTest, AFolderTypedIntoAPathFieldOpensOnEnter) {
  std::filesystem::create_directories(home_.path() / "sub");
  std::ofstream(home_.path() / "sub" / "in.txt") << "in";
  remote_shows({});
  // Keys as the GLFW back end maps them.
  constexpr int kEnter = 257;
  ImGui::GetIO().KeyMap[ImGuiKey_Enter] = kEnter;
  const auto type_and_enter = [&](const std::string& field, const std::string& text) {
    click(field);
    // Ctrl+A takes what the field holds, so that the text typed replaces it.
    ImGui::GetIO().KeyMap[ImGuiKey_A] = 'A';
    ImGui::GetIO().KeyCtrl = true;
    ImGui::GetIO().KeysDown['A'] = true;
    frame();
    ImGui::GetIO().KeysDown['A'] = false;
    ImGui::GetIO().KeyCtrl = false;
    ImGui::GetIO().AddInputCharactersUTF8(text.c_str());
    frame();
    ImGui::GetIO().KeysDown[kEnter] = true;
    frame();
    ImGui::GetIO().KeysDown[kEnter] = false;
    frame();
  };

  type_and_enter("local path", (home_.path() / "sub").string());
  EXPECT_EQ(window_->local.path, std::filesystem::canonical(home_.path() / "sub").string());
  EXPECT_TRUE(shows("\xF0\x9F\x93\x84 in.txt"));

  type_and_enter("remote path", "/elsewhere");
  std::vector<std::string> listed;
  for (auto& m : sent())
    if (auto* l = std::get_if<th::ListFolder>(&m)) listed.push_back(l->path);
  EXPECT_EQ(listed, std::vector<std::string>{"/elsewhere"});
}

TEST_F(FileWindowTest, WithoutAccessOnlyTheReasonShows) {
  allowed_ = false;
  frame();
  EXPECT_TRUE(shows("File transfer needs control access to this computer."));
  EXPECT_FALSE(shows("This computer"));
}

}  // namespace
}  // namespace zorvik::gui::files
