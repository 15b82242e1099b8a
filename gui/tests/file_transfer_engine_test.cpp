// The file transfer window's work without drawing: requests it sends, fetches in flight, the
// log, the conflict answers, and hostile listings from the host, on real temporary folders and
// a clock the test moves.
#include <gtest/gtest.h>

#include <climits>

#include <boost/asio/io_context.hpp>

#include <fstream>

#include "zk/proto/version.hpp"
#include "zk/testsupport/temp_dir.hpp"
#include "zorvik/gui/files/file_transfer_window.hpp"

namespace zorvik::gui::files {
namespace {

using namespace std::chrono_literals;
namespace th = zk::proto::to_host;
using zk::proto::ControllerToHost;

void write_file(const fs::path& path, std::size_t size) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << std::string(size, 'x');
}

// Every file and folder under `root`, relative to it.
std::set<std::string> tree(const fs::path& root) {
  std::set<std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    out.insert(fs::relative(entry.path(), root).string() + (entry.is_directory() ? "/" : ""));
  return out;
}

class FileEngineTest : public ::testing::Test {
 protected:
  FileEngineTest() {
    auto [tx, rx] = zk::base::make_queue<ControllerToHost>();
    session_.outgoing = std::move(tx);
    outgoing_ = std::move(rx);
    auto [btx, brx] = zk::base::make_queue<ControllerToHost>();
    session_.bulk = std::move(btx);
    bulk_ = std::move(brx);
    session_.shared = std::make_shared<zk::client::SessionShared>();
    session_.shared->peer_protocol.store(zk::proto::kProtocolVersion);
    link_.session = &session_;
    link_.runtime = runtime_.get_executor();
    fs::create_directories(home_.path() / "target");
    window_ = std::make_unique<FileTransferWindow>(
        "pc", home_.path(), [this] { return now_; }, walks_.get_executor());
  }

  std::vector<ControllerToHost> sent() {
    std::vector<ControllerToHost> out;
    while (auto m = outgoing_.try_pop())
      out.push_back(std::move(*m));
    return out;
  }

  // The remote pane shows `entries` of `path`, as if it had asked.
  void remote_shows(const std::string& path, std::vector<FileEntry> entries) {
    window_->request_home(link_);
    window_->on_listing(link_, path, entries, std::nullopt);
    (void)sent();
  }

  void frame() {
    walks_.restart();
    walks_.run();
    window_->frame_work(link_, true);
  }

  std::vector<std::string> log_texts() const {
    std::vector<std::string> out;
    for (const auto& l : window_->log_lines)
      out.push_back(l.text);
    return out;
  }

  fs::path target() const { return home_.path() / "target"; }

  // The upload announcements on the bulk queue, once `count` files have been sent whole (60 s
  // at most), so that no upload is left running.
  std::vector<th::UploadTo> uploads_sent(std::size_t count) {
    std::vector<th::UploadTo> out;
    std::size_t ends = 0;
    const auto give_up = std::chrono::steady_clock::now() + 60s;
    while (ends < count && std::chrono::steady_clock::now() < give_up) {
      runtime_.restart();
      runtime_.run_for(10ms);
      while (auto m = bulk_.try_pop()) {
        if (auto* u = std::get_if<th::UploadTo>(&*m)) out.push_back(*u);
        if (std::holds_alternative<th::UploadEnd>(*m)) ++ends;
      }
    }
    runtime_.restart();
    runtime_.poll();
    return out;
  }

  zk::testsupport::TempDir home_;
  Instant now_ = Instant(1000h);
  boost::asio::io_context walks_;
  boost::asio::io_context runtime_;
  zk::client::ClientSession session_;
  zk::base::Receiver<ControllerToHost> outgoing_;
  zk::base::Receiver<ControllerToHost> bulk_;
  FileLink link_;
  std::unique_ptr<FileTransferWindow> window_;
};

TEST_F(FileEngineTest, FourFetchesRunAtOnceAndTheFirstIdIsTwoMillion) {
  remote_shows("/r", {{"a", false, 1},
                      {"b", false, 2},
                      {"c", false, 3},
                      {"d", false, 4},
                      {"e", false, 5},
                      {"here", false, 6}});
  write_file(target() / "here", 1);
  window_->open_local(target().string());
  window_->remote.selected = {"a", "b", "c", "d", "e", "here"};
  window_->transfer_selection(link_, false, {"a", "b", "c", "d", "e", "here", "gone"});
  // The file that is here already takes no id.
  EXPECT_EQ(window_->transfers.size(), 5u);
  EXPECT_EQ(window_->transfers.begin()->first, kFirstTransferId);
  frame();
  std::vector<std::pair<std::uint32_t, std::string>> fetches;
  for (auto& m : sent())
    if (auto* f = std::get_if<th::Fetch>(&m)) fetches.push_back({f->id, f->path});
  EXPECT_EQ(fetches,
            (std::vector<std::pair<std::uint32_t, std::string>>{
                {2000000, "/r/a"}, {2000001, "/r/b"}, {2000002, "/r/c"}, {2000003, "/r/d"}}));
  EXPECT_EQ(session_.shared->pending_fetches.lock()->size(), 4u);
  frame();
  EXPECT_TRUE(sent().empty());
  EXPECT_TRUE(window_->finish_transfer(2000001, "b", true, std::nullopt, 2, 2));
  frame();
  const auto next = sent();
  ASSERT_EQ(next.size(), 1u);
  EXPECT_EQ(std::get<th::Fetch>(next[0]).path, "/r/e");
  EXPECT_FALSE(window_->finish_transfer(7, "x", true, std::nullopt, 0, 0));
  const auto texts = log_texts();
  EXPECT_EQ(texts[0], "\xE2\x97\x80 fetching 7 item(s) into " + target().string());
  EXPECT_EQ(texts[1], "skipped " + (target() / "here").string() + " (it exists here)");
}

TEST_F(FileEngineTest, AnEndedWalkAsksForAFrameAndTheWindowIsBusyUntilItsFilesAreDone) {
  write_file(home_.path() / "one.txt", 3);
  write_file(home_.path() / "two.txt", 4);
  remote_shows("/r", {});
  int wakes = 0;
  window_->wake = [&] { ++wakes; };
  window_->send_selection({home_.path() / "one.txt", home_.path() / "two.txt"}, false);
  EXPECT_TRUE(window_->busy()) << "a walk under way";
  EXPECT_EQ(wakes, 0);
  walks_.restart();
  walks_.run();
  // The files need not wait for a frame that would come anyway.
  EXPECT_EQ(wakes, 1);
  window_->frame_work(link_, true);
  ASSERT_EQ(window_->transfers.size(), 2u);
  EXPECT_EQ(uploads_sent(2).size(), 2u);
  EXPECT_TRUE(window_->finish_transfer(kFirstTransferId, "", true, std::nullopt, 3, 3));
  EXPECT_TRUE(window_->busy());
  // A second finished update for the same file counts once.
  EXPECT_TRUE(window_->finish_transfer(kFirstTransferId, "", true, std::nullopt, 3, 3));
  EXPECT_TRUE(window_->busy());
  EXPECT_TRUE(window_->finish_transfer(kFirstTransferId + 1, "", true, std::nullopt, 4, 4));
  EXPECT_FALSE(window_->busy());
  // "Clear" takes the finished records; nothing is under way either way.
  window_->clear();
  EXPECT_FALSE(window_->busy());
}

TEST_F(FileEngineTest, FinishedTransfersAreLoggedOnceWithTheirRate) {
  remote_shows("/r", {{"f", false, 2048}});
  window_->open_local(target().string());
  window_->transfer_selection(link_, false, {"f"});
  frame();
  const std::uint32_t id = kFirstTransferId;
  // Quicker than 0.01 s: the rate is counted over 0.01 s.
  EXPECT_TRUE(window_->finish_transfer(id, "f", false, std::nullopt, 1024, 2048));
  EXPECT_TRUE(window_->finish_transfer(id, "", true, std::nullopt, 2048, 0));
  EXPECT_TRUE(window_->finish_transfer(id, "renamed", true, std::string("late"), 4096, 0));
  EXPECT_EQ(window_->transfers[id].name, "renamed");
  EXPECT_EQ(window_->transfers[id].done, 4096u);
  EXPECT_FALSE(window_->transfers[id].error);
  const auto texts = log_texts();
  EXPECT_EQ(texts.back(), "\xE2\x9C\x93 \xE2\x97\x80 f  2.0 KB in 0.0 s (200.0 KB/s)");
  EXPECT_EQ(std::count_if(texts.begin(), texts.end(),
                          [](const std::string& t) { return t.starts_with("\xE2\x9C\x93"); }),
            1);
}

TEST_F(FileEngineTest, TheLogKeeps1501LinesAfterThe2001st) {
  for (int i = 1; i <= 2001; ++i)
    window_->log_info(std::to_string(i));
  ASSERT_EQ(window_->log_lines.size(), 1501u);
  EXPECT_EQ(window_->log_lines.front().text, "501");
  EXPECT_EQ(window_->log_lines.back().text, "2001");
}

TEST_F(FileEngineTest, ConflictAnswers) {
  write_file(home_.path() / "src" / "a.txt", 3);
  write_file(home_.path() / "src" / "b.txt", 4);
  struct Case {
    ConflictAnswer answer;
    std::vector<std::string> log_tail;
    std::vector<std::pair<std::string, bool>> uploads;
  };
  const Case cases[] = {
      {ConflictAnswer::Cancel, {"cancelled"}, {}},
      {ConflictAnswer::Skip,
       {"skipped a.txt (it exists)", "\xE2\x96\xB6 sending 1 file(s) to /r"},
       {{"/r/b.txt", false}}},
      {ConflictAnswer::Replace,
       {"\xE2\x96\xB6 sending 2 file(s) to /r"},
       {{"/r/a.txt", true}, {"/r/b.txt", true}}},
  };
  for (const Case& c : cases) {
    window_ = std::make_unique<FileTransferWindow>(
        "pc", home_.path() / "src", [this] { return now_; }, walks_.get_executor());
    remote_shows("/r", {{"a.txt", false, 9}});
    window_->local.selected = {"a.txt", "b.txt"};
    window_->start_transfer(link_, true);
    ASSERT_TRUE(window_->conflict);
    EXPECT_EQ(window_->conflict->existing, std::vector<std::string>{"a.txt"});
    window_->answer_conflict(link_, c.answer);
    EXPECT_FALSE(window_->conflict);
    frame();
    const auto texts = log_texts();
    ASSERT_GE(texts.size(), c.log_tail.size());
    EXPECT_EQ(
        std::vector<std::string>(texts.end() - static_cast<long>(c.log_tail.size()), texts.end()),
        c.log_tail);
    std::vector<std::pair<std::string, bool>> uploads;
    for (const th::UploadTo& u : uploads_sent(c.uploads.size()))
      uploads.push_back({u.path, u.replace});
    EXPECT_EQ(uploads, c.uploads);
  }
  // Without a conflict the choice is reset, and dropped files never replace.
  window_->local.selected = {"b.txt"};
  window_->remote.entries.clear();
  window_->start_transfer(link_, true);
  EXPECT_EQ(window_->replace_choice, ReplaceChoice::Unset);
}

TEST_F(FileEngineTest, HostileListingsWriteNothingOutsideTheChosenFolder) {
  const fs::path outside = home_.path() / "outside";
  fs::create_directories(outside);
  window_->open_local(target().string());
  remote_shows("/r", {{"../x", true, 0},
                      {"/etc/x", false, 1},
                      {"a/b", false, 1},
                      {"..", true, 0},
                      {"x\n", false, 1},
                      {"ok", true, 0},
                      {"", false, 1},
                      {".", true, 0},
                      {"safe.txt", false, 3}});
  window_->remote.selected.clear();
  for (const auto& e : window_->remote.entries)
    window_->remote.selected.insert(e.name);
  window_->transfer_selection(link_, false,
                              {"../x", "/etc/x", "a/b", "..", "x\n", "ok", "", ".", "safe.txt"});
  std::vector<std::string> listed;
  for (auto& m : sent())
    if (auto* l = std::get_if<th::ListFolder>(&m)) listed.push_back(l->path);
  EXPECT_EQ(listed, std::vector<std::string>{"/r/ok"});
  const auto texts = log_texts();
  for (const char* unsafe : {"../x", "/etc/x", "a/b", "..", "x\\n", "", "."})
    EXPECT_NE(std::find(texts.begin(), texts.end(),
                        std::string("\xE2\x9C\x97 ") + unsafe + ": unsafe name"),
              texts.end())
        << unsafe;

  // The folder's own listing: hostile names again, out of order, twice and unasked.
  window_->on_listing(link_, "/r/other", {{"evil", false, 1}}, std::nullopt);  // unasked
  window_->on_listing(link_, "/r/ok",
                      {{"../../outside/pwn", false, 1}, {"sub", true, 0}, {"f", false, 2}},
                      std::nullopt);
  window_->on_listing(link_, "/r/ok", {{"again", false, 1}}, std::nullopt);  // twice
  std::vector<std::string> asked;
  for (auto& m : sent()) {
    if (auto* l = std::get_if<th::ListFolder>(&m)) asked.push_back("list " + l->path);
    if (auto* f = std::get_if<th::Fetch>(&m)) asked.push_back("fetch " + f->path);
  }
  EXPECT_EQ(asked, std::vector<std::string>{"list /r/ok/sub"});
  frame();
  std::set<fs::path> targets;
  for (const auto& [id, t] : *session_.shared->pending_fetches.lock())
    targets.insert(t.path);
  EXPECT_EQ(targets, (std::set<fs::path>{target() / "safe.txt", target() / "ok" / "f"}));
  EXPECT_TRUE(fs::is_empty(outside));
  EXPECT_EQ(tree(target()), (std::set<std::string>{"ok/"}));
  // The unasked listing did not reach the remote pane either.
  EXPECT_EQ(window_->remote.path, "/r");
}

// A host's listings may go down for ever or hold any number of entries: a folder fetch follows
// 64 folders down and takes 100,000 items, and a path this computer cannot hold is refused
// before the host is asked for more of it.
TEST_F(FileEngineTest, AFolderFetchIsBoundedInDepthCountAndPathLength) {
  window_->open_local(target().string());
  remote_shows("/r", {{"d", true, 0}});
  window_->transfer_selection(link_, false, {"d"});
  std::string path = "/r/d";
  std::size_t listed = 0;
  for (;;) {
    std::vector<std::string> asked;
    for (auto& m : sent())
      if (auto* l = std::get_if<th::ListFolder>(&m)) asked.push_back(l->path);
    if (asked.empty()) break;
    ASSERT_EQ(asked, std::vector<std::string>{path});
    ++listed;
    ASSERT_LE(listed, 100U) << "the fetch follows the listing down for ever";
    window_->on_listing(link_, path, {{"d", true, 0}}, std::nullopt);
    path += "/d";
  }
  EXPECT_EQ(listed, kMostFetchDepth);
  EXPECT_EQ(log_texts().back(), "\xE2\x9C\x97 d: more than 64 folders deep, not fetched");

  // A hundred thousand and one files in one folder.
  remote_shows("/r", {{"many", true, 0}});
  window_->transfer_selection(link_, false, {"many"});
  (void)sent();
  std::vector<FileEntry> files;
  for (std::size_t i = 0; i <= kMostFetchItems; ++i)
    files.push_back({"f" + std::to_string(i), false, 1});
  window_->on_listing(link_, "/r/many", files, std::nullopt);
  std::size_t queued = 0;
  for (const auto& [id, record] : window_->transfers)
    queued += record.upload ? 0 : 1;
  // The folder itself counts as one of the items.
  EXPECT_EQ(queued, kMostFetchItems - 1);
  EXPECT_EQ(log_texts().back(),
            "\xE2\x9C\x97 the fetch stopped at 100000 files and folders, as many as one fetch "
            "takes");

  // A name longer than a file name here, and a folder whose path grows past what a path holds.
  const std::string long_name(200, 'n');
  remote_shows("/r", {{std::string(256, 'x'), false, 1}, {long_name, true, 0}});
  window_->transfer_selection(link_, false, {std::string(256, 'x'), long_name});
  const auto texts = log_texts();
  EXPECT_NE(std::find(texts.begin(), texts.end(),
                      "\xE2\x9C\x97 " + std::string(255, 'x') +
                          "…: the name or its path is too long for this computer"),
            texts.end());
  path = "/r/" + long_name;
  for (int level = 0;; ++level) {
    std::vector<std::string> asked;
    for (auto& m : sent())
      if (auto* l = std::get_if<th::ListFolder>(&m)) asked.push_back(l->path);
    if (asked.empty()) break;
    // About twenty levels of 201 bytes fill a path.
    ASSERT_LT(level, static_cast<int>(PATH_MAX / 201) + 2);
    window_->on_listing(link_, path, {{long_name, true, 0}}, std::nullopt);
    path += "/" + long_name;
  }
  EXPECT_EQ(log_texts().back(),
            "\xE2\x9C\x97 " + long_name + ": the name or its path is too long for this computer");
}

TEST_F(FileEngineTest, AnEmptyRemoteFolderIsMadeHereAndEmptyLocalFoldersSendNothing) {
  window_->open_local(target().string());
  remote_shows("/r", {{"empty", true, 0}});
  window_->transfer_selection(link_, false, {"empty"});
  (void)sent();
  window_->on_listing(link_, "/r/empty", {}, std::nullopt);
  EXPECT_TRUE(fs::is_directory(target() / "empty"));

  fs::create_directories(home_.path() / "only" / "dirs" / "deeper");
  window_->send_selection({home_.path() / "only"}, false);
  EXPECT_TRUE(window_->busy());
  frame();
  EXPECT_EQ(log_texts().back(), "nothing to send (empty folders)");
}

TEST_F(FileEngineTest, AFetchSilentFor60SecondsFailsAndIsGivenUp) {
  window_->open_local(target().string());
  remote_shows("/r", {{"slow", false, 10}, {"next", false, 10}});
  window_->transfer_selection(link_, false, {"slow", "next"});
  frame();
  (void)sent();
  now_ += 30s;
  window_->finish_transfer(kFirstTransferId + 1, "next", false, std::nullopt, 5, 10);
  now_ += 31s;
  frame();
  EXPECT_TRUE(window_->transfers[kFirstTransferId].finished);
  EXPECT_EQ(window_->transfers[kFirstTransferId].error, std::string(kFetchSilenceText));
  EXPECT_FALSE(window_->transfers[kFirstTransferId + 1].finished);
  EXPECT_TRUE(session_.shared->cancelled_transfers.lock()->contains(kFirstTransferId));
  EXPECT_FALSE(session_.shared->pending_fetches.lock()->contains(kFirstTransferId));
  EXPECT_EQ(log_texts().back(), "\xE2\x9C\x97 \xE2\x97\x80 slow: no answer for 60 s");
}

TEST_F(FileEngineTest, CancellingEndsEveryRecordAndDropsWhatWaits) {
  window_->open_local(target().string());
  std::vector<FileEntry> many;
  for (int i = 0; i < 6; ++i)
    many.push_back({"f" + std::to_string(i), false, 1});
  remote_shows("/r", many);
  std::vector<std::string> names;
  for (const auto& e : many)
    names.push_back(e.name);
  window_->transfer_selection(link_, false, names);
  frame();
  window_->cancel_all(link_);
  EXPECT_TRUE(window_->pending_fetches.empty());
  EXPECT_FALSE(window_->busy());
  for (const auto& [id, r] : window_->transfers) {
    EXPECT_TRUE(r.finished);
    EXPECT_EQ(r.error, std::string(kCancelledText));
  }
  EXPECT_TRUE(session_.shared->pending_fetches.lock()->empty());
  EXPECT_EQ(session_.shared->cancelled_transfers.lock()->size(), 6u);
}

TEST_F(FileEngineTest, DroppedFilesGoWithoutReplacingAndRefreshWaitsForQuiet) {
  write_file(home_.path() / "drop.txt", 5);
  remote_shows("/r", {});
  window_->replace_choice = ReplaceChoice::Replace;
  window_->drop_files({home_.path() / "drop.txt"});
  frame();  // the walk is handed out
  frame();  // and its files registered
  ASSERT_EQ(window_->transfers.size(), 1u);
  EXPECT_TRUE(window_->refresh_remote);
  // The choice of an earlier question does not carry over to them.
  const auto uploads = uploads_sent(1);
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(uploads[0].path, "/r/drop.txt");
  EXPECT_FALSE(uploads[0].replace);
  EXPECT_TRUE(sent().empty()) << "no refresh while the upload runs";
  window_->finish_transfer(kFirstTransferId, "", true, std::nullopt, 5, 5);
  frame();
  const auto after = sent();
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(std::get<th::ListFolder>(after[0]).path, "/r");
}

}  // namespace
}  // namespace zorvik::gui::files

namespace zorvik::gui::files {
namespace {

TEST(FilePaneSelection, ClicksCtrlAndShiftRanges) {
  struct Click {
    std::size_t row;
    bool ctrl, shift;
  };
  struct Case {
    const char* what;
    std::vector<Click> clicks;
    std::set<std::string> selected;
    std::optional<std::size_t> anchor;
  };
  const Case cases[] = {
      {"plain", {{2, false, false}}, {"c"}, 2},
      {"plain then plain", {{2, false, false}, {0, false, false}}, {"a"}, 0},
      {"ctrl adds and removes", {{1, true, false}, {3, true, false}, {1, true, false}}, {"d"}, 1},
      {"shift range", {{1, false, false}, {3, false, true}}, {"b", "c", "d"}, 1},
      {"shift range upwards", {{3, false, false}, {0, false, true}}, {"a", "b", "c", "d"}, 3},
      {"shift without an anchor is a plain click", {{2, false, true}}, {"c"}, 2},
      {"ctrl shift without an anchor is a ctrl click", {{2, true, true}}, {"c"}, 2},
      {"ctrl shift keeps what was selected",
       {{4, true, false}, {0, false, false}, {4, true, false}, {1, true, true}},
       {"a", "b", "c", "d", "e"},
       4},
      {"a row past the end does nothing", {{9, false, false}}, {}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FilePane pane;
    for (const char* name : {"a", "b", "c", "d", "e"})
      pane.entries.push_back({name, false, 1});
    for (const Click& k : c.clicks)
      pane.click(k.row, k.ctrl, k.shift);
    EXPECT_EQ(pane.selected, c.selected);
    EXPECT_EQ(pane.anchor, c.anchor);
  }
}

}  // namespace
}  // namespace zorvik::gui::files
