#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "zk/client/record/capture_files.hpp"
#include "zk/testsupport/temp_dir.hpp"

namespace zk::client::record {
namespace {

namespace fs = std::filesystem;

using TempFolder = testsupport::TempDir;

TEST(FileNamePart, Cases) {
  struct Case {
    std::string name;
    std::string part;
  };
  const Case cases[] = {
      {" Bob's PC: \"test\" ", "Bob's PC_ _test_"},
      {"a/b\\c|d*e?f<g>h", "a_b_c_d_e_f_g_h"},
      {"...", ""},
      {" . . ", ""},
      {"\x01\x02\x1F", ""},
      {"tab\x7F", "tab"},
      {"x\xC2\x85y", "x y"},  // U+0085, a control character
      {"a\tb\xC2\xA0\xC2\xA0"
       "c",
       "a b c"},  // runs of white space, no-break spaces too
      {"name...", "name"},
      {"...hidden", "hidden"},
      {"..  x", " x"},  // the space the dots leave behind stays
      {std::string(70, 'a'), std::string(60, 'a')},
      {std::string(59, 'a') + " xyz", std::string(59, 'a')},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(file_name_part(c.name), c.part) << c.name;
  }
}

std::string repeated(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i)
    out += piece;
  return out;
}

// 60 characters, yet no more bytes than a file name has room for, cut between characters.
TEST(FileNamePart, CountsCharactersWithinAByteBudget) {
  const std::string e_acute = "\xC3\xA9";
  const std::string face = "\xF0\x9F\x98\x80";  // U+1F600, outside the BMP
  struct Case {
    const char* what;
    std::string name;
    std::string part;
  };
  const Case cases[] = {
      {"two-byte characters", repeated(e_acute, 70), repeated(e_acute, 60)},
      {"four-byte characters", repeated(face, 60), repeated(face, 54)},
      {"a budget filled to the byte", "a" + repeated(face, 60), "a" + repeated(face, 54)},
      {"a character that would cross it", "ab" + repeated(face, 60), "ab" + repeated(face, 53)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string part = file_name_part(c.name);
    EXPECT_EQ(part, c.part);
    EXPECT_LE(part.size(), kFileNamePartBytes);
  }
}

class UtcZone : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* tz = std::getenv("TZ")) saved_ = tz;
    ::setenv("TZ", "UTC", 1);
    ::tzset();
  }
  void TearDown() override {
    if (saved_) {
      ::setenv("TZ", saved_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }
  std::optional<std::string> saved_;
};

TEST_F(UtcZone, StemsNameTheRemoteAndTheLocalTime) {
  const auto when = std::chrono::system_clock::time_point(std::chrono::seconds(1'797'239'103));
  EXPECT_EQ(local_time_text(when), "2026-12-14 09-05-03");
  EXPECT_EQ(capture_file_stem(" Bob's PC: \"test\" ", when),
            "Zorvik Bob's PC_ _test_ 2026-12-14 09-05-03");
  EXPECT_EQ(capture_file_stem("...", when), "Zorvik 2026-12-14 09-05-03");
  EXPECT_EQ(capture_file_stem("", when), "Zorvik 2026-12-14 09-05-03");
}

// The longest remote names still make files, up to the last number.
TEST_F(UtcZone, TheLongestNamesFitTheFileSystem) {
  const auto when = std::chrono::system_clock::time_point(std::chrono::seconds(1'797'239'103));
  TempFolder folder;
  for (const std::string& name :
       {repeated("\xF0\x9F\x98\x80", 60), repeated("\xE4\xB8\x80", 60), repeated("x", 60)}) {
    const std::string stem = capture_file_stem(name, when);
    for (const char* extension : {"png", "mkv"}) {
      auto created = create_unique_file(folder.path(), stem, extension);
      ASSERT_TRUE(created) << created.error().chained_text();
      const fs::path last = folder.path() / fmt::format("{} (9999).{}", stem, extension);
      const int fd = ::open(last.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
      EXPECT_GE(fd, 0) << std::strerror(errno);
      if (fd >= 0) ::close(fd);
    }
  }
}

TEST(CreateUniqueFile, NumbersFromTwoAndCreatesExclusively) {
  TempFolder folder;
  std::vector<std::string> names;
  for (int i = 0; i < 3; ++i) {
    auto created = create_unique_file(folder.path(), "Zorvik shot", "png");
    ASSERT_TRUE(created) << created.error().chained_text();
    EXPECT_TRUE(created->fd);
    names.push_back(created->path.filename().string());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Zorvik shot.png", "Zorvik shot (2).png",
                                             "Zorvik shot (3).png"}));
}

TEST(CreateUniqueFile, ADanglingLinkCountsAsTakenAndIsNotFollowed) {
  TempFolder folder;
  const fs::path target = folder.path() / "elsewhere";
  fs::create_symlink(target, folder.path() / "rec.mkv");
  auto created = create_unique_file(folder.path(), "rec", "mkv");
  ASSERT_TRUE(created) << created.error().chained_text();
  EXPECT_EQ(created->path.filename(), "rec (2).mkv");
  EXPECT_FALSE(fs::exists(target));
}

TEST(CreateUniqueFile, AFolderThatIsAFileFailsAtOnce) {
  TempFolder folder;
  const fs::path file = folder.path() / "plain";
  std::ofstream(file) << "x";
  auto created = create_unique_file(file, "rec", "mkv");
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error().chained_text(), std::system_category().message(ENOTDIR));
}

TEST(CreateUniqueFile, GivesUpAfter9999) {
  TempFolder folder;
  for (int n = 1; n <= 9999; ++n) {
    const std::string name = n == 1 ? "s.x" : fmt::format("s ({}).x", n);
    const int fd = ::open((folder.path() / name).c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);
  }
  auto created = create_unique_file(folder.path(), "s", "x");
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error().chained_text(), "too many files of that name");
  EXPECT_FALSE(fs::exists(folder.path() / "s (10000).x"));
}

}  // namespace
}  // namespace zk::client::record
