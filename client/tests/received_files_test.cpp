// Files from the host: where they land, what is refused, and that nothing half-received is
// left behind, through a whole session with a scripted host.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <fstream>

#include "scripted_host.hpp"
#include "session_fixture.hpp"
#include "zk/client/received_files.hpp"
#include "zk/testsupport/temp_dir.hpp"

namespace zk::client {
namespace {

using namespace testing;
namespace fs = std::filesystem;
namespace tc = proto::to_controller;
using testsupport::AsyncRunner;
using testsupport::TempDir;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::uint8_t> bytes_of(const std::string& s) {
  return {s.begin(), s.end()};
}

// Everything in the folder, by name, links not followed.
std::vector<std::string> listing(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    names.push_back(fs::relative(e.path(), folder).string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(FreePathInFolder, NumbersFromOneAtTheLastDot) {
  TempDir dir;
  for (const char* name : {"report.pdf", "report (1).pdf", ".env", "archive.tar.gz", "noext"})
    dir.write(name, "x");
  fs::create_directory(dir.path() / "folder.d");
  fs::create_symlink(dir.path() / "nowhere", dir.path() / "dangling.txt");
  const std::pair<std::string, std::string> cases[] = {
      {"report.pdf", "report (2).pdf"},
      {".env", ".env (1)"},
      {"archive.tar.gz", "archive.tar (1).gz"},
      {"a/b/c.txt", "c.txt"},
      {"noext", "noext (1)"},
      {"folder.d", "folder (1).d"},
      {"dangling.txt", "dangling (1).txt"},
      {"..", "file"},
      {".", "file"},
      {"", "file"},
      {"x/", "file"},
      {std::string("bad\0name", 8), "file"},
      {"new.txt", "new.txt"},
  };
  for (const auto& [name, expected] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(free_path_in_folder(dir.path(), name), dir.path() / expected);
  }
  dir.write("file", "x");
  EXPECT_EQ(free_path_in_folder(dir.path(), ".."), dir.path() / "file (1)");
}

// One session against a scripted host, and the window's events by transfer id.
struct FileSession {
  explicit FileSession(AsyncRunner& runner) : host(runner) {
    auto environment = std::make_shared<FakeEnvironment>();
    environment->mode = kClipboardOff;
    handle = start_client_session(runner.executor(), routes::Direct{host.address(), kPassword},
                                  test_identity(), environment, window.wake());
    EXPECT_TRUE(window.wait_for<events::Connected>(*handle.shared));
  }
  ~FileSession() { handle.stop->notify(); }

  void fetch(std::uint32_t id, fs::path path, bool replace = false) {
    handle.shared->pending_fetches.lock()->emplace(id, PendingFetch{std::move(path), replace});
  }
  void send_file(std::uint32_t id, const std::string& name, std::uint64_t size,
                 const std::vector<std::string>& pieces, std::optional<std::string> error) {
    host.send(tc::FetchStart{id, name, size});
    for (const auto& p : pieces)
      host.send(tc::FetchChunk{id, bytes_of(p)});
    host.send(tc::TransferDone{id, std::move(error)});
  }
  // The events of transfer `id` up to its finished one.
  std::vector<events::TransferProgress> until_finished(std::uint32_t id) {
    std::vector<events::TransferProgress> got;
    while (auto e = window.wait_for<events::TransferProgress>(*handle.shared)) {
      if (e->id != id) {
        others.push_back(*e);
        continue;
      }
      got.push_back(*e);
      if (e->finished) break;
    }
    return got;
  }
  std::vector<std::string> notices() {
    std::vector<std::string> out;
    window.wait_for<events::Ended>(*handle.shared, std::chrono::milliseconds(1));
    for (const auto& e : window.seen())
      if (auto* n = std::get_if<events::Notice>(&e)) out.push_back(n->text);
    return out;
  }

  ScriptedHost host;
  WindowProbe window;
  ClientSession handle;
  std::vector<events::TransferProgress> others;
};

TEST(ReceivedFiles, WhatArrivesWholeTakesItsPlaceAndNothingElseStays) {
  AsyncRunner runner;
  TempDir dir;
  const fs::path folder = dir.path() / "downloads";
  fs::create_directory(folder);
  std::ofstream(folder / "report.pdf") << "the old report";
  std::ofstream(folder / "target.txt") << "what the link points at";
  fs::create_symlink(folder / "target.txt", folder / "linked.txt");
  std::ofstream(folder / "replace-me.txt") << "old";
  FileSession s(runner);

  struct Case {
    const char* name;
    std::uint32_t id;
    fs::path destination;  // empty: no fetch was made
    bool replace;
    std::uint64_t size;
    std::vector<std::string> pieces;
    std::optional<std::string> host_error;
    std::optional<std::string> error;  // of the finished event
    bool limited = false;              // written under a file size limit of 256 KiB
  };
  const std::string big(300'000, 'b');
  const Case cases[] = {
      {"one byte too many",
       2,
       folder / "too-much.bin",
       false,
       10,
       {"12345", "678901"},
       std::nullopt,
       "more data than announced"},
      {"a short end",
       3,
       folder / "short.bin",
       false,
       10,
       {"123456"},
       std::nullopt,
       "the file arrived incomplete (6 of 10 bytes)"},
      {"the host's error",
       4,
       folder / "vanished.bin",
       false,
       10,
       {"1234"},
       "it vanished",
       "it vanished"},
      {"the file size limit",
       5,
       folder / "limited.bin",
       false,
       big.size(),
       {big},
       std::nullopt,
       os_error(EFBIG).chained_text(),
       true},
      {"an existing destination",
       6,
       folder / "report.pdf",
       false,
       10,
       {"new report"},
       std::nullopt,
       std::nullopt},
      {"replacing a link", 7, folder / "linked.txt", true, 3, {"new"}, std::nullopt, std::nullopt},
      {"replacing a file",
       8,
       folder / "replace-me.txt",
       true,
       3,
       {"new"},
       std::nullopt,
       std::nullopt},
      {"an empty file", 9, folder / "empty.txt", false, 0, {}, std::nullopt, std::nullopt},
      {"folders made on the way",
       10,
       folder / "a" / "b" / "deep.txt",
       false,
       4,
       {"de", "ep"},
       std::nullopt,
       std::nullopt},
  };

  // A file nobody asked for, named to look harmless.
  s.send_file(1, "invoice.pdf.desktop", 4, {"evil"}, std::nullopt);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    s.fetch(c.id, c.destination, c.replace);
    rlimit old{};
    sighandler_t old_handler = SIG_DFL;
    if (c.limited) {
      old_handler = ::signal(SIGXFSZ, SIG_IGN);
      ::getrlimit(RLIMIT_FSIZE, &old);
      rlimit limited = old;
      limited.rlim_cur = 256 * 1024;
      ::setrlimit(RLIMIT_FSIZE, &limited);
    }
    s.send_file(c.id, "host-name-" + std::to_string(c.id), c.size, c.pieces, c.host_error);
    const auto got = s.until_finished(c.id);
    if (c.limited) {
      ::setrlimit(RLIMIT_FSIZE, &old);
      ::signal(SIGXFSZ, old_handler);
    }
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.front().name, "host-name-" + std::to_string(c.id));
    EXPECT_EQ(got.back().error, c.error);
    EXPECT_EQ(got.back().total, c.size);
    if (!c.error) {
      EXPECT_EQ(got.size(), c.pieces.size() + 2) << "a start, each piece and the end";
      EXPECT_EQ(got.back().bytes, c.size);
    }
  }
  // The unrequested file was refused once, without any event of its own.
  EXPECT_EQ(s.notices(), std::vector<std::string>{std::string(kUnaskedFileNotice)});
  for (const auto& e : s.others)
    EXPECT_NE(e.id, 1u);

  EXPECT_EQ(listing(folder), (std::vector<std::string>{
                                 "a", "a/b", "a/b/deep.txt", "empty.txt", "linked.txt",
                                 "replace-me.txt", "report (1).pdf", "report.pdf", "target.txt"}));
  EXPECT_EQ(read_file(folder / "report.pdf"), "the old report");
  EXPECT_EQ(read_file(folder / "report (1).pdf"), "new report");
  EXPECT_FALSE(fs::is_symlink(folder / "linked.txt"));
  EXPECT_EQ(read_file(folder / "linked.txt"), "new");
  EXPECT_EQ(read_file(folder / "target.txt"), "what the link points at");
  EXPECT_EQ(read_file(folder / "replace-me.txt"), "new");
  EXPECT_EQ(read_file(folder / "a" / "b" / "deep.txt"), "deep");
  EXPECT_EQ(fs::file_size(folder / "empty.txt"), 0u);
}

// The window is told the last component of the host's name, at most 255 bytes of it, once at
// the start and once at the end: a host's 4 MiB name is not copied into every piece's event.
TEST(ReceivedFiles, ANameIsBoundedAndToldOnlyAtTheStartAndTheEnd) {
  AsyncRunner runner;
  TempDir dir;
  FileSession s(runner);
  const std::string e_acute = "\xC3\xA9";
  std::string acutes;
  for (int i = 0; i < 200; ++i)
    acutes += e_acute;
  struct Case {
    const char* what;
    std::string name;
    std::string shown;
    int pieces;
  };
  const Case cases[] = {
      {"a path", "reports/2024/q1.pdf", "q1.pdf", 2},
      {"a folder's name", "reports/", "", 1},
      {"two-byte characters cut between them", acutes, acutes.substr(0, 254), 1},
      {"4 MiB of name and 100 one-byte pieces", "x/" + std::string(4u << 20, 'n'),
       std::string(255, 'n'), 100},
  };
  std::uint32_t id = 300;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ++id;
    s.fetch(id, dir.path() / ("file-" + std::to_string(id)));
    s.send_file(id, c.name, static_cast<std::uint64_t>(c.pieces),
                std::vector<std::string>(static_cast<std::size_t>(c.pieces), "p"), std::nullopt);
    const auto got = s.until_finished(id);
    ASSERT_EQ(got.size(), static_cast<std::size_t>(c.pieces) + 2);
    EXPECT_EQ(got.front().name, c.shown);
    EXPECT_EQ(got.back().name, c.shown);
    EXPECT_EQ(got.back().error, std::nullopt);
    for (std::size_t i = 1; i + 1 < got.size(); ++i)
      EXPECT_EQ(got[i].name, "") << "piece " << i;
    EXPECT_EQ(read_file(dir.path() / ("file-" + std::to_string(id))),
              std::string(static_cast<std::size_t>(c.pieces), 'p'));
  }
}

TEST(ReceivedFiles, AnswersToUploadsStopThemOnAnError) {
  AsyncRunner runner;
  FileSession s(runner);
  // As the upload task counts the files it sends.
  s.handle.shared->uploads.lock()->running = {50, 51};
  s.host.send(tc::TransferDone{50, "it already exists"});
  s.host.send(tc::TransferDone{51, std::nullopt});
  // Refusals of uploads this session never ran stop nothing and leave nothing behind.
  constexpr std::uint32_t kStrangers = 2000;
  for (std::uint32_t id = 1000; id < 1000 + kStrangers; ++id)
    s.host.send(tc::TransferDone{id, "x"});
  const auto refused = s.until_finished(50);
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0].name, "");
  EXPECT_EQ(refused[0].error, "it already exists");
  const auto done = s.until_finished(51);
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0].error, std::nullopt);
  EXPECT_EQ(s.until_finished(1000 + kStrangers - 1).size(), 1u);
  const UploadIds uploads = s.handle.shared->uploads.get();
  EXPECT_EQ(uploads.stopped, (std::set<std::uint32_t>{50}));
  EXPECT_EQ(uploads.running, (std::set<std::uint32_t>{50, 51}));
}

TEST(ReceivedFiles, TheSessionsEndRemovesAFileHalfReceived) {
  AsyncRunner runner;
  TempDir dir;
  FileSession s(runner);
  auto& shared = *s.handle.shared;
  s.fetch(3, dir.path() / "half.bin");
  s.host.send(tc::FetchStart{3, "half.bin", 100});
  s.host.send(tc::FetchChunk{3, bytes_of("the first half")});
  std::optional<events::TransferProgress> e;
  do {
    e = s.window.wait_for<events::TransferProgress>(shared);
  } while (e && e->bytes < 14);
  ASSERT_TRUE(e);
  EXPECT_FALSE(e->finished);
  EXPECT_EQ(listing(dir.path()).size(), 1u) << "the part received so far";
  EXPECT_FALSE(fs::exists(dir.path() / "half.bin"));
  s.host.close();
  ASSERT_TRUE(s.window.wait_for<events::Ended>(shared));
  EXPECT_TRUE(listing(dir.path()).empty());
}

}  // namespace
}  // namespace zk::client

namespace zk::client {
namespace {

TEST(ReceivedFiles, ACancelledFetchLeavesNoPartAndIsNoUnaskedFile) {
  AsyncRunner runner;
  TempDir dir;
  const fs::path folder = dir.path() / "downloads";
  fs::create_directory(folder);
  FileSession s(runner);

  struct Case {
    const char* what;
    std::uint32_t id;
    // Pieces the host sends before the cancel reaches the controller, and after.
    int before;
  };
  const Case cases[] = {
      {"cancelled before the host began", 30, -1},
      {"cancelled after the start", 31, 0},
      {"cancelled half way", 32, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    s.fetch(c.id, folder / fmt::format("f{}.bin", c.id));
    if (c.before >= 0) {
      s.host.send(tc::FetchStart{c.id, "f.bin", 8});
      for (int i = 0; i < c.before; ++i)
        s.host.send(tc::FetchChunk{c.id, bytes_of("ab")});
      // The events tell the data reached the table.
      const std::uint64_t bytes = 2u * static_cast<std::uint64_t>(c.before);
      while (auto e = s.window.wait_for<events::TransferProgress>(*s.handle.shared)) {
        if (e->id == c.id && e->bytes == bytes) break;
      }
    }
    s.handle.cancel_transfer(c.id);
    if (c.before < 0) s.host.send(tc::FetchStart{c.id, "f.bin", 8});
    for (int i = std::max(c.before, 0); i < 4; ++i)
      s.host.send(tc::FetchChunk{c.id, bytes_of("ab")});
    s.host.send(tc::TransferDone{c.id, std::nullopt});
  }
  // A later file arrives whole, so everything before it has been handled.
  s.fetch(40, folder / "after.txt");
  s.send_file(40, "after.txt", 2, {"ok"}, std::nullopt);
  const auto after = s.until_finished(40);
  ASSERT_FALSE(after.empty());
  EXPECT_FALSE(after.back().error);
  EXPECT_EQ(listing(folder), std::vector<std::string>{"after.txt"});
  for (const auto& e : s.others)
    EXPECT_FALSE(e.finished) << "a cancelled fetch ends in the window, not here: " << e.id;
  for (const auto& n : s.notices())
    EXPECT_NE(n, kUnaskedFileNotice);
}

}  // namespace
}  // namespace zk::client
