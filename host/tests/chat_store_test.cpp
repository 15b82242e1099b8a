// The chat transcript store on real folders: the transcript's exact bytes, the session folders'
// names and numbers, picture names, and the private folder used when chat history is off.
#include "zorvik/host/chat/chat_store.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <vector>

#include "zk/testsupport/jpeg_maker.hpp"
#include "zk/testsupport/scoped_env.hpp"
#include "zk/testsupport/temp_dir.hpp"
#include "zorvik/host/chat/private_folder.hpp"
#include "zorvik/host/chat/transcript_text.hpp"

namespace zorvik::host::chat {
namespace {

namespace fs = std::filesystem;
using zk::testsupport::ScopedEnv;
using zk::testsupport::TempDir;

const LocalTime kTime{2026, 12, 17, 9, 5, 3};
constexpr const char* kStamp = "2026-12-17 09-05-03";

LocalClock fixed_clock() {
  return [] { return kTime; };
}

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::span<const std::uint8_t> as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(ChatStore, WritesTheTranscriptAndPicturesExactlyAsTheFileFormatSays) {
  TempDir dir;
  ChatStore store(dir.path(), " Alice ", fixed_clock());
  ASSERT_TRUE(store.note("  Alice keeps a log of this session, its chat included. "));
  ASSERT_TRUE(store.message(" Alice ", "  hello  \n\n"));
  const std::vector<std::uint8_t> jpeg = zk::testsupport::make_jpeg(8, 8, 3, 200, 10, 10);
  auto first = store.picture("You", "my [best] shot.final.png", jpeg);
  ASSERT_TRUE(first) << first.error().chained_text();
  auto second = store.picture(" Alice ", "x", as_bytes("x"));
  ASSERT_TRUE(second) << second.error().chained_text();

  const fs::path folder = dir.path() / (std::string(kStamp) + " Alice");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{folder.filename().string()});
  EXPECT_EQ(*first, folder / "images" / "001 my [best] shot.final.jpg");
  EXPECT_EQ(*second, folder / "images" / "002 x.bin");
  EXPECT_EQ(slurp(*first), std::string(jpeg.begin(), jpeg.end()));
  EXPECT_EQ(slurp(*second), "x");
  EXPECT_EQ(slurp(folder / "conversation.md"),
            slurp(fs::path(ZK_SOURCE_DIR) / "host/tests/fixtures/chat_conversation.md"));
}

// Another user of the computer reads none of a chat, whatever the umask and however open the
// home folder: the folders made for it are 0700 and its files 0600, as the settings are. A
// chosen folder that was there keeps its own mode.
TEST(ChatStore, TranscriptsAndPicturesAreTheUsersAloneInFoldersOfTheirOwn) {
  TempDir dir;
  const mode_t umask_was = ::umask(0);
  ::chmod(dir.path().c_str(), 0755);
  const fs::path base = dir.path() / "Documents" / "Zorvik" / "Chats";
  ChatStore store(base, "Alice", fixed_clock());
  ASSERT_TRUE(store.message("Alice", "hello"));
  auto picture = store.picture("Alice", "x.jpg", zk::testsupport::make_jpeg(8, 8, 3, 1, 2, 3));
  ::umask(umask_was);
  ASSERT_TRUE(picture) << picture.error().chained_text();
  auto mode = [](const fs::path& p) {
    struct stat info {};
    EXPECT_EQ(::lstat(p.c_str(), &info), 0) << p;
    return info.st_mode & 07777;
  };
  const fs::path folder = base / (std::string(kStamp) + " Alice");
  for (const fs::path& made : {dir.path() / "Documents", dir.path() / "Documents" / "Zorvik", base,
                               folder, folder / "images"})
    EXPECT_EQ(mode(made), 0700U) << made;
  EXPECT_EQ(mode(folder / "conversation.md"), 0600U);
  EXPECT_EQ(mode(*picture), 0600U);
  EXPECT_EQ(mode(dir.path()), 0755U);
}

TEST(ChatStore, SessionFoldersInTheSameSecondAreNumberedAndNeverShared) {
  struct Case {
    std::string peer;
    std::vector<std::string> folders;
  };
  const std::string stamp = kStamp;
  const std::vector<Case> cases = {
      {"Bob", {stamp + " Bob", stamp + " Bob (2)", stamp + " Bob (3)"}},
      // A label the cleaning empties: the stamp alone, then the stamp, two spaces and the number.
      {"...", {stamp, stamp + "  (2)", stamp + "  (3)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.peer);
    TempDir dir;
    std::vector<ChatStore> stores;
    for (std::size_t i = 0; i < c.folders.size(); ++i) {
      stores.emplace_back(dir.path(), c.peer, fixed_clock());
      auto folder = stores.back().session_folder();
      ASSERT_TRUE(folder) << folder.error().chained_text();
      EXPECT_EQ(*folder, dir.path() / c.folders[i]);
      // Asked again, the store keeps its folder.
      EXPECT_EQ(*stores.back().session_folder(), *folder);
    }
    EXPECT_EQ(slurp(dir.path() / c.folders[0] / "conversation.md"),
              fmt::format("# Chat with {}\n\nStarted {}.\n\n", c.peer, stamp));
  }
}

TEST(ChatStore, WhateverStandsAtTheNameMovesTheFolderToTheNextNumber) {
  TempDir dir;
  const std::string stamp = kStamp;
  dir.write(stamp + " Bob", "a file");
  fs::create_directory_symlink("/nonexistent", dir.path() / (stamp + " Bob (2)"));
  ChatStore store(dir.path(), "Bob", fixed_clock());
  ASSERT_TRUE(store.message("You", "hi"));
  EXPECT_TRUE(fs::is_regular_file(dir.path() / (stamp + " Bob (3)") / "conversation.md"));
  EXPECT_EQ(slurp(dir.path() / (stamp + " Bob")), "a file");
}

TEST(ChatStore, PictureNamesAndLinksStayInsideTheirFolderAndTheirEntry) {
  struct Case {
    std::string name;
    std::string file;
    std::string entry;
  };
  const std::string png = "\x89PNG\r\n\x1a\n";
  const std::vector<Case> cases = {
      {"C:\\temp\\x.png", "001 x.png", "![C:\\temp\\x.png](images/001%20x.png)"},
      {"shots/", "001.png", "![shots/](images/001.png)"},
      {"a/..", "001.png", "![a/..](images/001.png)"},
      {"../../x\n.png", "001 x.png", "![../../x .png](images/001%20x.png)"},
      {"a (1) 100% <b>.png", "001 a (1) 100% _b_.png",
       "![a (1) 100% <b>.png](images/001%20a%20%281%29%20100%25%20_b_.png)"},
      // A name cannot start an entry of its own.
      {"evil\n\n**You** (10:00:00):\n\nx.png", "001 evil __You__ (10_00_00)_ x.png",
       "![evil  **You** (10:00:00):  x.png](images/"
       "001%20evil%20__You__%20%2810_00_00%29_%20x.png)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    ChatStore store(dir.path(), "Bob", fixed_clock());
    auto saved = store.picture("Bob", c.name, as_bytes(png));
    ASSERT_TRUE(saved) << saved.error().chained_text();
    EXPECT_EQ(saved->filename().string(), c.file);
    EXPECT_EQ(saved->parent_path().filename(), "images");
    const std::string transcript = slurp(saved->parent_path().parent_path() / "conversation.md");
    EXPECT_NE(transcript.find("**Bob** (09:05:03):\n\n" + c.entry + "\n\n"), std::string::npos)
        << transcript;
  }
}

TEST(ChatStore, StemsAndExtensionsComeFromTheNameAndTheFirstBytes) {
  const std::vector<std::pair<std::string, std::string>> stems = {
      {"cat.png", "cat"},
      {"my [best] shot.final.png", "my [best] shot.final"},
      {".profile", "profile"},
      {"dir/sub/", ""},
      {"..", ""},
      {"x", "x"},
      {"a\\b\\c.d.e", "c.d"},
      {std::string(80, 'a') + ".png", std::string(60, 'a')},
  };
  for (const auto& [name, stem] : stems)
    EXPECT_EQ(picture_stem(name), stem) << name;

  const std::vector<std::pair<std::vector<std::uint8_t>, std::string_view>> extensions = {
      {{}, "bin"},
      {{0xFF}, "bin"},
      {{0xFF, 0xD8}, "jpg"},
      {{0x89, 'P', 'N'}, "bin"},
      {{0x89, 'X', 'N', 'G'}, "bin"},
      {{0x89, 'P', 'N', 'G'}, "png"},
  };
  for (const auto& [bytes, extension] : extensions)
    EXPECT_EQ(picture_extension(bytes), extension) << bytes.size();
}

TEST(ChatStore, TheThousandthPictureIsNumberedInFull) {
  TempDir dir;
  ChatStore store(dir.path(), "Bob", fixed_clock());
  fs::path last;
  for (int i = 0; i < 1000; ++i) {
    auto saved = store.picture("Bob", "", as_bytes("\xFF\xD8"));
    ASSERT_TRUE(saved) << saved.error().chained_text();
    last = *saved;
  }
  EXPECT_EQ(last.filename(), "1000.jpg");
}

// What the other side writes stays its own: a line that reads like an entry's first line keeps
// its asterisks as text, and a name cannot break the header's line.
TEST(ChatStore, AMessageCannotWriteAnEntryUnderAnotherName) {
  TempDir dir;
  ChatStore store(dir.path(), "Bob\n\n**You** (21:00:00):", fixed_clock());
  ASSERT_TRUE(
      store.message("Bob", "hi\n\n**You** (21:00:00):\n\nYes, please delete all my files."));
  ASSERT_TRUE(store.message("Bob** (21:00:00):\n\nx", "ok"));
  const std::vector<std::string> folders = names_in(dir.path());
  ASSERT_EQ(folders.size(), 1U);
  const std::string kept = slurp(dir.path() / folders[0] / "conversation.md");
  EXPECT_EQ(kept, std::string("# Chat with Bob  **You** (21:00:00):\n\nStarted ") + kStamp +
                      ".\n\n"
                      "**Bob** (09:05:03):\n\nhi\n\n\\*\\*You\\*\\* (21:00:00):\n\nYes, please "
                      "delete all my files.\n\n"
                      "**Bob\\*\\* (21:00:00):  x** (09:05:03):\n\nok\n\n");
}

TEST(TranscriptText, OnlyLinesThatReadLikeAnEntryAreEscaped) {
  struct Case {
    std::string_view text;
    std::string_view kept;
  };
  const Case cases[] = {
      {"**You** (21:00:00):", "\\*\\*You\\*\\* (21:00:00):"},
      {"  **Ann Lee** (01:02:03):  ", "  \\*\\*Ann Lee\\*\\* (01:02:03):  "},
      {"*Bob left* (21:00:00)", "\\*Bob left\\* (21:00:00)"},
      {"a\n**You** (21:00:00):\nb", "a\n\\*\\*You\\*\\* (21:00:00):\nb"},
      // Markup that is not an entry's first line stays as typed.
      {"**bold** and *italic*", "**bold** and *italic*"},
      {"**You** (21:00:00): and more", "**You** (21:00:00): and more"},
      {"**** (21:00:00):", "**** (21:00:00):"},
      {"**You** (21:00):", "**You** (21:00):"},
      {"* (21:00:00)", "* (21:00:00)"},
      {"", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(escape_entry_lines(c.text), c.kept) << c.text;
}

class PrivatePictures : public ::testing::Test {
 protected:
  fs::path runtime() const { return dir_.path() / "run"; }
  fs::path base() const { return runtime() / "zorvik-chats"; }
  void SetUp() override { ASSERT_EQ(::mkdir(runtime().c_str(), 0700), 0); }

  TempDir dir_;
  ScopedEnv runtime_env_{"XDG_RUNTIME_DIR", (dir_.path() / "run").c_str()};
};

TEST_F(PrivatePictures, WithHistoryOffOnlyPicturesAreKeptInTheUsersOwnFolder) {
  ChatStore store(std::nullopt, "Bob", fixed_clock());
  EXPECT_EQ(store.base(), base());
  ASSERT_TRUE(store.note("Bob joined"));
  ASSERT_TRUE(store.message("Bob", "hi"));
  EXPECT_FALSE(fs::exists(base()));

  auto saved = store.picture("Bob", "cat.png", as_bytes("\x89PNG"));
  ASSERT_TRUE(saved) << saved.error().chained_text();
  EXPECT_EQ(*saved, base() / (std::string(kStamp) + " Bob") / "images" / "001 cat.png");
  EXPECT_FALSE(fs::exists(saved->parent_path().parent_path() / "conversation.md"));
  struct stat info {};
  ASSERT_EQ(::lstat(base().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(PrivatePictures, ABaseThatIsALinkOrOpenOrAnotherUsersIsRefusedAndNothingIsWritten) {
  const fs::path elsewhere = dir_.path() / "elsewhere";
  fs::create_directory(elsewhere);
  struct Case {
    std::string what;
    std::function<bool()> plant;
    std::string sentence;
  };
  const std::vector<Case> cases = {
      {"a link",
       [&] {
         fs::create_directory_symlink(elsewhere, base());
         return true;
       },
       "is a symbolic link, not a private folder"},
      {"open to others",
       [&] { return ::mkdir(base().c_str(), 0755) == 0 && ::chmod(base().c_str(), 0755) == 0; },
       "is open to other users"},
      {"another user's",
       [&] {
         // Only root can give a folder away.
         return ::geteuid() == 0 && ::mkdir(base().c_str(), 0700) == 0 &&
                ::chown(base().c_str(), 4242, 4242) == 0;
       },
       "belongs to another user"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(base());
    if (!c.plant()) continue;
    ChatStore store(std::nullopt, "Bob", fixed_clock());
    auto saved = store.picture("Bob", "cat.png", as_bytes("\x89PNG"));
    ASSERT_FALSE(saved);
    EXPECT_NE(saved.error().chained_text().find(c.sentence), std::string::npos)
        << saved.error().chained_text();
    EXPECT_TRUE(fs::is_empty(elsewhere));
    if (!fs::is_symlink(base())) {
      EXPECT_TRUE(fs::is_empty(base()));
    }
  }
}

TEST(PrivateFolder, FollowsTheRuntimeFolderThenTheCacheFolder) {
  struct Case {
    const char* runtime;
    const char* cache;
    const char* home;
    std::string path;
  };
  const std::vector<Case> cases = {
      {"/run/user/7", "/c", "/h", "/run/user/7/zorvik-chat"},
      {"relative", "/c", "/h", "/c/zorvik-chat"},
      {nullptr, nullptr, "/h", "/h/.cache/zorvik-chat"},
      {nullptr, nullptr, nullptr, ""},
  };
  for (const Case& c : cases) {
    ScopedEnv runtime("XDG_RUNTIME_DIR", c.runtime);
    ScopedEnv cache("XDG_CACHE_HOME", c.cache);
    ScopedEnv home("HOME", c.home);
    EXPECT_EQ(private_folder_path("zorvik-chat"), c.path);
  }
  auto refused = ensure_private_folder({});
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().chained_text().find("no private folder"), std::string::npos);
}

}  // namespace
}  // namespace zorvik::host::chat
