// The names and the creation of files the controller sends, and the listing of this computer's
// folders: real files in temporary folders.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "test_files.hpp"
#include "zk/testsupport/temp_dir.hpp"
#include "zorvik/host/session/folder_listing.hpp"
#include "zorvik/host/session/leftover_files.hpp"
#include "zorvik/host/session/received_files.hpp"

namespace zorvik::host::session {
namespace {

namespace fs = std::filesystem;
using testing::bytes_of;
using testing::names_in;
using testing::read_file;

TEST(ReceivedFiles, AnOfferedNameKeepsItsLastComponent) {
  struct Case {
    std::string offered;
    std::string kept;
  };
  const Case cases[] = {
      {"report.pdf", "report.pdf"},
      {"../../evil.exe", "evil.exe"},
      {"..\\..\\evil.exe", "evil.exe"},
      {"/etc/passwd", "passwd"},
      {"C:\\x\\y.dll", "y.dll"},
      {"..", "file"},
      {".", "file"},
      {"", "file"},
      {"C:", "file"},
      {"/", "file"},
      {"dir/", "dir"},
      {"a/..", "file"},
      {"h\xc3\xa9llo.txt", "h\xc3\xa9llo.txt"},
  };
  for (const Case& c : cases) {
    auto kept = download_name(c.offered);
    ASSERT_TRUE(kept) << c.offered;
    EXPECT_EQ(*kept, c.kept) << c.offered;
  }
  for (std::string bad : {std::string("a\x01"
                                      "b"),
                          std::string("a\0b", 3), std::string("x\n"), std::string("x\x7f")}) {
    auto kept = download_name(bad);
    ASSERT_FALSE(kept);
    EXPECT_EQ(kept.error().chained_text(), "the file name holds control characters");
  }
}

TEST(ReceivedFiles, ATakenNameIsNumberedBeforeItsExtension) {
  EXPECT_EQ(numbered_name("archive.tar.gz", 1), "archive.tar (1).gz");
  EXPECT_EQ(numbered_name(".env", 1), ".env (1)");
  EXPECT_EQ(numbered_name("notes.", 1), "notes (1).");
  EXPECT_EQ(numbered_name("README", 12), "README (12)");
}

TEST(ReceivedFiles, SizeTexts) {
  EXPECT_EQ(size_text(0), "0 B");
  EXPECT_EQ(size_text(1023), "1023 B");
  EXPECT_EQ(size_text(1536), "1.5 KB");
  EXPECT_EQ(size_text(1048576), "1.0 MB");
  EXPECT_EQ(size_text(5ULL << 30), "5.0 GB");
  EXPECT_EQ(size_text(3ULL << 50), "3072.0 TB");
}

TEST(ReceivedFiles, DownloadsTakeTheNextFreeNameAndNeverWriteThroughALink) {
  zk::testsupport::TempDir dir;
  const fs::path folder = dir.path() / "Downloads" / "Zorvik";
  // The folder is made with what is missing above it.
  auto first = create_download(folder, "report.pdf");
  ASSERT_TRUE(first) << first.error().chained_text();
  EXPECT_EQ(first->path, folder / "report.pdf");
  ASSERT_TRUE(finish_file(std::move(*first)));
  std::ofstream(folder / "report (1).pdf") << "taken";

  auto second = create_download(folder, "../../report.pdf");
  ASSERT_TRUE(second);
  EXPECT_EQ(second->path, folder / "report (2).pdf");

  // A dangling link under the offered name counts as taken; its target is never created.
  const fs::path target = dir.path() / "outside.txt";
  fs::create_symlink(target, folder / "notes.txt");
  auto linked = create_download(folder, "notes.txt");
  ASSERT_TRUE(linked);
  EXPECT_EQ(linked->path, folder / "notes (1).txt");
  EXPECT_FALSE(fs::exists(target));

  auto refused = create_download(folder,
                                 "a\x01"
                                 "b");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().chained_text(),
            "cannot create file: the file name holds control characters");
}

TEST(ReceivedFiles, TwoSendersOfOneNameAtOnceGetTwoFiles) {
  zk::testsupport::TempDir dir;
  constexpr int kSenders = 8;
  std::vector<fs::path> paths(kSenders);
  std::vector<std::thread> threads;
  for (int i = 0; i < kSenders; ++i) {
    threads.emplace_back([&, i] {
      auto file = create_download(dir.path(), "report.pdf");
      ASSERT_TRUE(file);
      ASSERT_TRUE(write_all(file->fd.get(), std::span<const std::uint8_t>(
                                                reinterpret_cast<const std::uint8_t*>("x"), 1)));
      // The name is taken when the file is whole.
      auto placed = finish_file(std::move(*file));
      ASSERT_TRUE(placed);
      paths[i] = *placed;
    });
  }
  for (auto& t : threads)
    t.join();
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(std::unique(paths.begin(), paths.end()), paths.end());
  EXPECT_EQ(names_in(dir.path()).size(), std::size_t{kSenders});
}

zk::Status write_text(FileUnderway& file, std::string_view text) {
  return write_all(file.fd.get(),
                   std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

TEST(ReceivedFiles, AChosenPathIsCreatedWithItsFoldersAndReplacedOnlyWhenAsked) {
  zk::testsupport::TempDir dir;
  const fs::path nested = dir.path() / "a" / "b" / "new.txt";
  auto created = create_chosen_file(nested.string(), false);
  ASSERT_TRUE(created) << created.error().chained_text();
  ASSERT_TRUE(write_text(*created, "new"));
  ASSERT_TRUE(finish_file(std::move(*created)));
  EXPECT_EQ(read_file(nested), "new");

  auto again = create_chosen_file(nested.string(), false);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().chained_text(), "it already exists");
  EXPECT_EQ(read_file(nested), "new");

  // Replacing: the old content stays until the new one is complete.
  ::chmod(nested.c_str(), 0640);
  auto replacing = create_chosen_file(nested.string(), true);
  ASSERT_TRUE(replacing);
  ASSERT_TRUE(write_text(*replacing, "newer"));
  EXPECT_EQ(read_file(nested), "new");
  ASSERT_TRUE(finish_file(std::move(*replacing)));
  EXPECT_EQ(read_file(nested), "newer");
  struct stat st {};
  ASSERT_EQ(::stat(nested.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(names_in(nested.parent_path()), (std::vector<std::string>{"new.txt"}));

  // A replacement given up leaves the old file as it was, and nothing beside it.
  auto given_up = create_chosen_file(nested.string(), true);
  ASSERT_TRUE(given_up);
  ASSERT_TRUE(write_text(*given_up, "half"));
  discard_file(std::move(*given_up));
  EXPECT_EQ(read_file(nested), "newer");
  EXPECT_EQ(names_in(nested.parent_path()), (std::vector<std::string>{"new.txt"}));

  // Only a regular file is replaced: never a link, nor what it points to.
  const fs::path target = dir.path() / "target.txt";
  std::ofstream(target) << "target";
  const fs::path link = dir.path() / "link.txt";
  fs::create_symlink(target, link);
  for (bool replace : {false, true}) {
    auto through = create_chosen_file(link.string(), replace);
    ASSERT_FALSE(through);
    EXPECT_EQ(through.error().chained_text(), replace ? "not a regular file" : "it already exists");
  }
  EXPECT_EQ(read_file(target), "target");
  fs::create_symlink(dir.path() / "nowhere", dir.path() / "dangling2");
  auto dangling_link = create_chosen_file((dir.path() / "dangling2").string(), true);
  ASSERT_FALSE(dangling_link);
  EXPECT_FALSE(fs::exists(dir.path() / "nowhere"));

  for (const std::string& bad :
       {std::string("relative/x.txt"), std::string("/tmp/a\0b", 8), (dir.path() / "").string()}) {
    EXPECT_FALSE(create_chosen_file(bad, true)) << bad;
  }
}

// What `call` gave, or none when it had not answered within `limit` (real time): a call that
// never returns is left running on its thread. With `locked_out` the call runs without rights to
// `folder`: as root on a thread whose identity alone changes (the raw system call, unlike the C
// library's, leaves the process's other threads as they are), otherwise with the folder closed.
template <class F>
auto answer_within(std::chrono::seconds limit, F call, const fs::path& folder = {},
                   bool locked_out = false) -> std::optional<decltype(call())> {
  using R = decltype(call());
  auto promise = std::make_shared<std::promise<R>>();
  std::future<R> answer = promise->get_future();
  const bool as_root = ::geteuid() == 0;
  if (locked_out && !as_root) ::chmod(folder.c_str(), 0);
  std::thread([promise, call, locked_out, as_root] {
    if (locked_out && as_root && ::syscall(SYS_setresuid, 65534, 65534, 65534) != 0) {
      ADD_FAILURE() << "cannot take another user's identity";
    }
    promise->set_value(call());
  }).detach();
  const bool ready = answer.wait_for(limit) == std::future_status::ready;
  if (locked_out && !as_root) ::chmod(folder.c_str(), 0700);
  if (!ready) return std::nullopt;
  return answer.get();
}

TEST(ReceivedFiles, LongNamesAndFoldersThatCannotBeSearchedAreAnsweredAtOnce) {
  zk::testsupport::TempDir dir;
  const fs::path folder = dir.path() / "Zorvik";
  fs::create_directories(folder);
  const fs::path closed = dir.path() / "closed";
  fs::create_directory(closed);
  ::chmod(closed.c_str(), 0700);
  const fs::path a_file = dir.path() / "a file";
  std::ofstream(a_file) << "x";
  auto named = [](std::size_t bytes) { return std::string(bytes - 4, 'n') + ".pdf"; };
  std::string accented;
  for (int i = 0; i < 300; ++i)
    accented += "\xc3\xa9";
  accented += ".txt";
  // A name that does not fit is cut between characters before its extension, with room left
  // for " (9999)"; it is taken when a file stands under its cut form already.
  const std::string cut_pdf = std::string(kMaxDownloadNameBytes - 4, 'n') + ".pdf";
  std::string cut_accented;
  for (std::size_t i = 0; i < (kMaxDownloadNameBytes - 4) / 2; ++i)
    cut_accented += "\xc3\xa9";
  cut_accented += ".txt";
  struct Case {
    std::string what;
    std::string offered;
    bool taken = false;
    fs::path folder;
    bool locked_out = false;
    std::string name;
    std::string error;
  };
  const Case cases[] = {
      {"253 bytes, free", named(253), false, folder / "253", false, cut_pdf, ""},
      {"253 bytes, taken", named(253), true, folder / "253 taken", false, numbered_name(cut_pdf, 1),
       ""},
      {"255 bytes, free", named(255), false, folder / "255", false, cut_pdf, ""},
      {"256 bytes, free", named(256), false, folder / "256", false, cut_pdf, ""},
      {"5,000 bytes, free", named(5000), false, folder / "5000", false, cut_pdf, ""},
      {"5,000 bytes, taken", named(5000), true, folder / "5000 taken", false,
       numbered_name(cut_pdf, 1), ""},
      {"accented, taken", accented, true, folder, false, numbered_name(cut_accented, 1), ""},
      {"a folder that cannot be searched", "report.pdf", false, closed / "Zorvik", true, "",
       "cannot create file: Permission denied"},
      {"a file where the folder should be", "report.pdf", false, a_file / "Zorvik", false, "",
       "cannot create file: Not a directory"},
  };
  for (const Case& c : cases) {
    if (c.taken) {
      auto first = create_download(c.folder, c.offered);
      ASSERT_TRUE(first) << c.what;
      ASSERT_TRUE(finish_file(std::move(*first))) << c.what;
    }
    auto created = answer_within(
        std::chrono::seconds(5), [&c] { return create_download(c.folder, c.offered); }, closed,
        c.locked_out);
    ASSERT_TRUE(created) << c.what << ": no answer";
    if (!c.error.empty()) {
      ASSERT_FALSE(*created) << c.what;
      EXPECT_EQ(created->error().chained_text(), c.error) << c.what;
      continue;
    }
    ASSERT_TRUE(*created) << c.what << ": " << created->error().chained_text();
    EXPECT_EQ((*created)->path.filename().string(), c.name) << c.what;
    EXPECT_LE((*created)->path.filename().string().size(), kMaxNameBytes) << c.what;
    auto placed = finish_file(std::move(**created));
    ASSERT_TRUE(placed) << c.what << ": " << placed.error().chained_text();
    EXPECT_EQ(placed->filename().string(), c.name) << c.what;
  }
}

TEST(ReceivedFiles, AHostKilledWhileReceivingLeavesNothingForTheNextStart) {
  zk::testsupport::TempDir dir;
  const fs::path records = dir.path() / "data" / "receiving";
  const fs::path folder = dir.path() / "Downloads";
  auto start = [&](FileUnderway file) {
    EXPECT_TRUE(note_receiving(records, file));
    EXPECT_TRUE(write_all(file.fd.get(), bytes_of("half")));
    return file;
  };
  // Killed: its descriptor (and lock) gone, the temporary and its record left as they were.
  FileUnderway killed = start(*create_download(folder, "a.txt"));
  FileUnderway killed_too = start(*create_chosen_file((folder / "x" / "b.txt").string(), false));
  killed.fd.reset();
  killed_too.fd.reset();
  // Still being written by a host running beside the one that starts.
  FileUnderway running = start(*create_download(folder, "c.txt"));
  // Finished and given up: their records went with them.
  (void)finish_file(start(*create_download(folder, "d.txt")));
  discard_file(start(*create_download(folder, "e.txt")));
  // A record that names something else is no reason to remove it.
  const fs::path other = folder / "keep.part";
  std::ofstream(other) << "mine";
  std::ofstream(records / "file-forged") << other.string();

  EXPECT_EQ(names_in(folder).size(), 5u);
  EXPECT_EQ(remove_leftovers(records), 2u);
  EXPECT_FALSE(fs::exists(killed.temporary));
  EXPECT_FALSE(fs::exists(killed_too.temporary));
  EXPECT_TRUE(fs::exists(running.temporary));
  EXPECT_EQ(read_file(other), "mine");
  EXPECT_EQ(names_in(records), (std::vector<std::string>{running.record.filename().string()}));
  EXPECT_EQ(names_in(folder), (std::vector<std::string>{running.temporary.filename().string(),
                                                        "d.txt", "keep.part", "x"}));
  EXPECT_TRUE(names_in(folder / "x").empty());
  // Once that host has finished, nothing is left for the next start either.
  ASSERT_TRUE(finish_file(std::move(running)));
  EXPECT_EQ(remove_leftovers(records), 0u);
  EXPECT_TRUE(names_in(records).empty());
}

TEST(FolderListing, FoldersFirstThenNamesInAnyCaseAndLinksToFoldersAreNoFolders) {
  zk::testsupport::TempDir dir;
  fs::create_directory(dir.path() / "Zeta");
  fs::create_directory(dir.path() / "alpha");
  std::ofstream(dir.path() / "Beta.txt") << "12345";
  std::ofstream(dir.path() / "alpha.txt") << "1";
  std::ofstream(dir.path() / "\xc3\x89t\xc3\xa9.txt") << "";  // "Été.txt"
  fs::create_directory_symlink(dir.path() / "alpha", dir.path() / "link");

  // Through a relative part: the answer's path is the canonical one.
  const auto listing = list_host_folder((dir.path() / "Zeta" / "..").string(), "/nowhere");
  EXPECT_EQ(listing.path, fs::canonical(dir.path()).string());
  EXPECT_FALSE(listing.error);
  std::vector<std::pair<std::string, bool>> got;
  for (const auto& e : listing.entries)
    got.emplace_back(e.name, e.is_dir);
  EXPECT_EQ(got, (std::vector<std::pair<std::string, bool>>{{"alpha", true},
                                                            {"Zeta", true},
                                                            {"alpha.txt", false},
                                                            {"Beta.txt", false},
                                                            {"link", false},
                                                            {"\xc3\x89t\xc3\xa9.txt", false}}));
  EXPECT_EQ(listing.entries[3].size, 5u);
}

TEST(FolderListing, BlankListsTheStartFolderAndTheTopIsTheRootFolder) {
  zk::testsupport::TempDir dir;
  std::ofstream(dir.path() / "here.txt") << "";
  for (std::string blank : {"", "   ", "\t", "\xc2\xa0"}) {
    const auto listing = list_host_folder(blank, dir.path());
    EXPECT_EQ(listing.path, fs::canonical(dir.path()).string());
    ASSERT_EQ(listing.entries.size(), 1u);
    EXPECT_EQ(listing.entries[0].name, "here.txt");
  }
  for (std::string top : {"/", "\\"}) {
    const auto root = list_host_folder(top, dir.path());
    EXPECT_EQ(root.path, "/");
    EXPECT_FALSE(root.error);
    bool has_tmp = false;
    for (const auto& e : root.entries)
      has_tmp |= e.name == "tmp" && e.is_dir;
    EXPECT_TRUE(has_tmp);
  }
}

TEST(FolderListing, AFolderThatCannotBeReadSaysWhyWithTheSystemsCode) {
  zk::testsupport::TempDir dir;
  const std::string missing = (dir.path() / "missing").string();
  auto listing = list_host_folder(missing, dir.path());
  EXPECT_EQ(listing.path, missing);
  EXPECT_TRUE(listing.entries.empty());
  EXPECT_EQ(listing.error, "No such file or directory (os error 2)");

  // A request with a leading blank is used as it came.
  listing = list_host_folder(" " + dir.path().string(), dir.path());
  EXPECT_EQ(listing.path, " " + dir.path().string());
  EXPECT_EQ(listing.error, "No such file or directory (os error 2)");

  if (::geteuid() != 0) {
    const fs::path closed = dir.path() / "closed";
    fs::create_directory(closed);
    ::chmod(closed.c_str(), 0);
    listing = list_host_folder(closed.string(), dir.path());
    ::chmod(closed.c_str(), 0700);
    EXPECT_EQ(listing.error, "Permission denied (os error 13)");
  }
}

}  // namespace
}  // namespace zorvik::host::session
