// Files through a whole session: sent into Downloads/Zorvik or to a chosen path, listed and
// fetched back, refused without file access, and never left half-written.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "session_harness.hpp"
#include "test_files.hpp"
#include "zk/testsupport/child_process.hpp"
#include "zorvik/host/session/received_files.hpp"
#include "zorvik/host/session/session_streams.hpp"

namespace zorvik::host::session::testing {
namespace {

namespace fs = std::filesystem;
namespace tc = zk::proto::to_controller;
namespace th = zk::proto::to_host;

auto done_for(std::uint32_t id) {
  return [id](const HostToController& m) {
    const auto* done = std::get_if<tc::TransferDone>(&m);
    return done != nullptr && done->id == id;
  };
}

// Unattended access: files without asking.
HarnessOptions with_files() {
  HarnessOptions o;
  o.password_slot = 1;
  return o;
}

struct FilesTest : ::testing::Test {
  SessionHarness h{with_files()};
  fs::path zorvik() const { return h.downloads.path() / "Zorvik"; }

  void send_file(std::uint32_t id, const std::string& name, std::string_view content) {
    h.send(th::UploadStart{id, name, content.size()});
    h.send(th::UploadChunk{id, bytes_of(content.substr(0, content.size() / 2))});
    h.send(th::UploadChunk{id, bytes_of(content.substr(content.size() / 2))});
    h.send(th::UploadEnd{id});
  }
  tc::TransferDone done(std::uint32_t id) {
    auto m = h.inbox.take_until(done_for(id));
    EXPECT_TRUE(m) << "no answer for " << id;
    return m ? std::get<tc::TransferDone>(*m) : tc::TransferDone{};
  }
};

TEST_F(FilesTest, FilesOfOneNameArriveUnderTheirOwnNamesAndTheControllerLearnsWhere) {
  h.start();
  send_file(1, "report.pdf", "first");
  EXPECT_EQ(done(1), (tc::TransferDone{1, std::nullopt}));
  auto saved = h.inbox.take_until(is<tc::Notice>);
  ASSERT_TRUE(saved);
  EXPECT_EQ(std::get<tc::Notice>(*saved).text, "Saved " + (zorvik() / "report.pdf").string());
  send_file(2, "C:\\Users\\ana\\report.pdf", "second");
  EXPECT_EQ(done(2), (tc::TransferDone{2, std::nullopt}));
  saved = h.inbox.take_until(is<tc::Notice>);
  ASSERT_TRUE(saved);
  EXPECT_EQ(std::get<tc::Notice>(*saved).text, "Saved " + (zorvik() / "report (1).pdf").string());
  EXPECT_EQ(read_file(zorvik() / "report.pdf"), "first");
  EXPECT_EQ(read_file(zorvik() / "report (1).pdf"), "second");

  // Hostile names stay inside the folder or are refused.
  send_file(3, "../../evil.exe", "x");
  EXPECT_EQ(done(3), (tc::TransferDone{3, std::nullopt}));
  send_file(4, "..", "x");
  EXPECT_EQ(done(4), (tc::TransferDone{4, std::nullopt}));
  h.send(th::UploadStart{5,
                         "a\x01"
                         "b",
                         1});
  EXPECT_EQ(done(5).error, "cannot create file: the file name holds control characters");
  h.settle();
  EXPECT_EQ(names_in(zorvik()),
            (std::vector<std::string>{"evil.exe", "file", "report (1).pdf", "report.pdf"}));
  EXPECT_EQ(names_in(h.downloads.path()), (std::vector<std::string>{"Zorvik"}));
}

TEST_F(FilesTest, ANameLongerThanAFolderHoldsIsCutAndTwoOfItGetTwoFiles) {
  h.start();
  // An honest helper's 253-byte name, twice, and a hostile one of 5,000 bytes.
  const std::string name = std::string(249, 'n') + ".pdf";
  send_file(1, name, "first");
  EXPECT_EQ(done(1), (tc::TransferDone{1, std::nullopt}));
  send_file(2, name, "second");
  EXPECT_EQ(done(2), (tc::TransferDone{2, std::nullopt}));
  send_file(3, std::string(5000, 'x'), "third");
  EXPECT_EQ(done(3), (tc::TransferDone{3, std::nullopt}));
  h.settle();
  const auto names = names_in(zorvik());
  ASSERT_EQ(names.size(), 3u);
  for (const auto& kept : names)
    EXPECT_LE(kept.size(), kMaxNameBytes) << kept;
  const std::string cut = std::string(kMaxDownloadNameBytes - 4, 'n') + ".pdf";
  EXPECT_EQ(read_file(zorvik() / cut), "first");
  EXPECT_EQ(read_file(zorvik() / numbered_name(cut, 1)), "second");
}

TEST_F(FilesTest, UnfinishedUploadsAreCappedAndTheOneTooManyIsToldWhy) {
  h.start();
  const std::size_t before = open_descriptors();
  for (std::uint32_t id = 1; id <= kMaxUploadsUnderway; ++id)
    h.send(th::UploadStart{id, fmt::format("f{}.txt", id), 1});
  const std::string refusal =
      "This computer receives at most 32 files at a time; send this one again once the others "
      "have arrived.";
  // One more is refused in either form, with nothing opened for it.
  h.send(th::UploadStart{100, "more.txt", 1});
  EXPECT_EQ(done(100).error, refusal);
  h.send(th::UploadTo{101, (h.downloads.path() / "chosen.txt").string(), 1, false});
  EXPECT_EQ(done(101).error, refusal);
  EXPECT_LE(open_descriptors(), before + kMaxUploadsUnderway);
  // One under an id in use takes the old one's place.
  h.send(th::UploadStart{1, "again.txt", 1});
  // A finished one makes room for the next.
  h.send(th::UploadChunk{2, bytes_of("2")});
  h.send(th::UploadEnd{2});
  EXPECT_EQ(done(2), (tc::TransferDone{2, std::nullopt}));
  send_file(102, "now.txt", "xy");
  EXPECT_EQ(done(102), (tc::TransferDone{102, std::nullopt}));
  h.send(th::UploadChunk{1, bytes_of("1")});
  h.send(th::UploadEnd{1});
  EXPECT_EQ(done(1), (tc::TransferDone{1, std::nullopt}));
  h.settle();
  EXPECT_EQ(read_file(zorvik() / "again.txt"), "1");
  EXPECT_EQ(read_file(zorvik() / "now.txt"), "xy");
  EXPECT_FALSE(std::filesystem::exists(h.downloads.path() / "chosen.txt"));
}

TEST_F(FilesTest, ASizeThatDoesNotMatchLeavesNoFileAndNoSavedNotice) {
  h.start();
  // More than announced: refused at the piece that goes beyond; later pieces are ignored.
  h.send(th::UploadStart{1, "long.txt", 5});
  h.send(th::UploadChunk{1, bytes_of("1234")});
  h.send(th::UploadChunk{1, bytes_of("56")});
  h.send(th::UploadChunk{1, bytes_of("7")});
  h.send(th::UploadEnd{1});
  EXPECT_EQ(done(1).error, "received 6 of 5 bytes");
  // Less than announced.
  h.send(th::UploadStart{2, "short.txt", 5});
  h.send(th::UploadChunk{2, bytes_of("123")});
  h.send(th::UploadEnd{2});
  EXPECT_EQ(done(2).error, "received 3 of 5 bytes");
  h.settle();
  EXPECT_EQ(h.inbox.count(is<tc::Notice>), 0u);
  EXPECT_EQ(h.inbox.count(done_for(1)), 1u);
  EXPECT_TRUE(names_in(zorvik()).empty());
}

TEST_F(FilesTest, AChosenPathGetsItsFoldersAndAnExistingFileIsReplacedOnlyWhenAsked) {
  h.start();
  const fs::path target = h.downloads.path() / "deep" / "er" / "notes.txt";
  h.send(th::UploadTo{1, target.string(), 3, false});
  h.send(th::UploadChunk{1, bytes_of("one")});
  h.send(th::UploadEnd{1});
  EXPECT_EQ(done(1), (tc::TransferDone{1, std::nullopt}));
  EXPECT_EQ(read_file(target), "one");

  h.send(th::UploadTo{2, target.string(), 3, false});
  h.send(th::UploadChunk{2, bytes_of("two")});
  h.send(th::UploadEnd{2});
  EXPECT_EQ(done(2).error, "it already exists");
  EXPECT_EQ(read_file(target), "one");

  h.send(th::UploadTo{3, target.string(), 5, true});
  h.send(th::UploadChunk{3, bytes_of("three")});
  h.send(th::UploadEnd{3});
  EXPECT_EQ(done(3), (tc::TransferDone{3, std::nullopt}));
  EXPECT_EQ(read_file(target), "three");
  h.settle();
  // The controller chose the path: no "Saved" notice.
  EXPECT_EQ(h.inbox.count(is<tc::Notice>), 0u);
  EXPECT_EQ(names_in(target.parent_path()), (std::vector<std::string>{"notes.txt"}));
}

TEST_F(FilesTest, ListingsAndFetchesReadThisComputersFiles) {
  std::ofstream(h.start_folder.path() / "b.txt") << "fetched";
  fs::create_directory(h.start_folder.path() / "a");
  h.start();
  h.send(th::ListFolder{" "});
  auto listing = h.inbox.take_until(is<tc::FolderListing>);
  ASSERT_TRUE(listing);
  const auto& folder = std::get<tc::FolderListing>(*listing);
  EXPECT_EQ(folder.path, fs::canonical(h.start_folder.path()).string());
  ASSERT_EQ(folder.entries.size(), 2u);
  EXPECT_EQ(folder.entries[0], (zk::proto::FileEntry{"a", true, folder.entries[0].size}));
  EXPECT_EQ(folder.entries[1], (zk::proto::FileEntry{"b.txt", false, 7}));

  h.send(th::Fetch{9, (h.start_folder.path() / "b.txt").string()});
  auto start = h.inbox.take_until(is<tc::FetchStart>);
  ASSERT_TRUE(start);
  EXPECT_EQ(std::get<tc::FetchStart>(*start), (tc::FetchStart{9, "b.txt", 7}));
  auto chunk = h.inbox.take_until(is<tc::FetchChunk>);
  ASSERT_TRUE(chunk);
  EXPECT_EQ(std::get<tc::FetchChunk>(*chunk).data, bytes_of("fetched"));
  EXPECT_EQ(done(9), (tc::TransferDone{9, std::nullopt}));
}

TEST(SessionFiles, WithoutFileAccessRequestsAreRefusedButAnAcceptedTransferGoesOn) {
  SessionHarness h;  // one-time password: files only while in control
  h.start_in_control();
  h.send(th::UploadStart{1, "kept.txt", 6});
  h.send(th::UploadChunk{1, bytes_of("abc")});
  h.settle();
  const auto files_off = [](const HostToController& m) {
    const auto* access = std::get_if<tc::FileAccess>(&m);
    return access != nullptr && !access->allowed;
  };
  const std::size_t off_before = h.inbox.count(files_off);
  h.host->take_back_control(h.session_id());
  // The session may see control gone before the host has queued the new access level: the
  // two come in either order.
  ASSERT_TRUE(h.inbox.take_until(is<tc::Access>));
  ASSERT_TRUE(h.inbox.wait_count(files_off, off_before + 1));
  h.send(th::UploadStart{2, "refused.txt", 1});
  h.send(th::ListFolder{"/"});
  h.send(th::Fetch{3, "/etc/hostname"});
  h.send(th::UploadTo{4, (h.downloads.path() / "x").string(), 1, true});
  for (int i = 0; i < 4; ++i) {
    auto notice = h.inbox.take_until(is<tc::Notice>);
    ASSERT_TRUE(notice) << i;
    EXPECT_EQ(std::get<tc::Notice>(*notice).text, "Not permitted in this session.");
  }
  h.send(th::UploadChunk{1, bytes_of("def")});
  h.send(th::UploadEnd{1});
  auto done = h.inbox.take_until(done_for(1));
  ASSERT_TRUE(done);
  EXPECT_EQ(std::get<tc::TransferDone>(*done), (tc::TransferDone{1, std::nullopt}));
  EXPECT_EQ(read_file(h.downloads.path() / "Zorvik" / "kept.txt"), "abcdef");
  EXPECT_EQ(names_in(h.downloads.path() / "Zorvik"), (std::vector<std::string>{"kept.txt"}));
  EXPECT_EQ(h.inbox.count(is<tc::FolderListing>) + h.inbox.count(is<tc::FetchStart>), 0u);
}

TEST(SessionFiles, AFileStillUnderwayWhenTheSessionEndsIsRemoved) {
  SessionHarness h(with_files());
  h.start();
  h.send(th::UploadStart{1, "cut.txt", 10});
  h.send(th::UploadChunk{1, bytes_of("12345")});
  h.settle();
  // Written under a name of its own until it is whole.
  const auto underway = names_in(h.downloads.path() / "Zorvik");
  ASSERT_EQ(underway.size(), 1U);
  EXPECT_EQ(underway[0].rfind(".zorvik-", 0), 0U) << underway[0];
  EXPECT_EQ(h.end(), std::nullopt);
  EXPECT_TRUE(names_in(h.downloads.path() / "Zorvik").empty());
}

// The host half of the next test, in a child process of it with a file size limit of 100 kB.
TEST(SessionFilesInChild, AWriteBeyondTheSizeLimitFailsWithTheSystemsText) {
  if (std::getenv("ZK_FILE_SIZE_CHILD") == nullptr) GTEST_SKIP() << "run by its parent test";
  rlimit limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
  limit.rlim_cur = 100'000;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
  SessionHarness h(with_files());
  h.start();
  h.send(th::UploadStart{1, "large.bin", 200'000});
  h.send(th::UploadChunk{1, std::vector<std::uint8_t>(90'000, 1)});
  h.send(th::UploadChunk{1, std::vector<std::uint8_t>(90'000, 2)});
  h.send(th::UploadChunk{1, std::vector<std::uint8_t>(20'000, 3)});
  h.send(th::UploadEnd{1});
  auto done = h.inbox.take_until(done_for(1));
  ASSERT_TRUE(done);
  EXPECT_EQ(std::get<tc::TransferDone>(*done).error, "File too large");
  h.settle();
  EXPECT_EQ(h.inbox.count(done_for(1)), 1u);
  EXPECT_TRUE(names_in(h.downloads.path() / "Zorvik").empty());
  std::printf("child host done\n");
}

TEST(SessionFiles, AHostWithAFileSizeLimitAnswersTheWriteFailureAndLeavesNoFile) {
  char self[PATH_MAX] = {};
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  zk::testsupport::ChildProcess child({"env", "ZK_FILE_SIZE_CHILD=1",
                                       std::string(self, static_cast<std::size_t>(n)),
                                       "--gtest_filter=SessionFilesInChild.*"});
  ASSERT_TRUE(child.started());
  const std::string out = child.read_all();
  EXPECT_EQ(child.wait(), 0) << out;
  EXPECT_NE(out.find("child host done"), std::string::npos) << out;
}

}  // namespace
}  // namespace zorvik::host::session::testing
