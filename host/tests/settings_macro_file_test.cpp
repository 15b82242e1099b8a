#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "zk/testsupport/run_tool.hpp"
#include "zk/testsupport/temp_dir.hpp"
#include "zorvik/host/settings/macro_file.hpp"

namespace zorvik::settings {
namespace {

using namespace std::chrono_literals;

std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

const std::vector<MacroDef> kFixture = {
    {"1717243200000", "Grüße ☃", "say \"hi\"\nthen |||ENTER|||"},
    {"", "tab\tand back\\slash", "\x01\x1f\x7f é"},
    {"7", "Deploy", "  x  "},
};

TEST(MacroFile, NewMacrosTakeTheTimeAsIdAndATrimmedName) {
  const auto at = std::chrono::system_clock::time_point(1'717'243'200'123ms);
  EXPECT_EQ(new_macro_def("  Deploy\xC2\xA0", "  x  ", at),
            (MacroDef{"1717243200123", "Deploy", "  x  "}));
  EXPECT_EQ(new_macro_def("a", "b", std::chrono::system_clock::time_point(-5s)).id, "0");
}

TEST(MacroFile, TheTextIsPythonsIndentedDump) {
  zk::testsupport::TempDir dir;
  const std::string text = macros_to_json(kFixture);
  const auto in = dir.write("in.json", text);
  const auto run = zk::testsupport::run_tool(
      {"python3", "-c",
       "import json,sys; d=json.load(open(sys.argv[1], encoding='utf-8'));"
       "sys.stdout.buffer.write(json.dumps(d, indent=2, ensure_ascii=False).encode('utf-8'))",
       in.string()});
  ASSERT_TRUE(run.started);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(text, run.out);

  EXPECT_EQ(macros_to_json({}), "[]");
  const std::string one = macros_to_json({kFixture[2]});
  EXPECT_EQ(
      one,
      "[\n  {\n    \"id\": \"7\",\n    \"name\": \"Deploy\",\n    \"message\": \"  x  \"\n  }\n]");

  // Read back, the list is the same, and written again the text is the same.
  auto back = load_macro_file(text);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, kFixture);
  EXPECT_EQ(macros_to_json(*back), text);
}

TEST(MacroFile, FaultyFilesGiveTheirFirstFault) {
  struct Case {
    const char* what;
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {"an object", R"({"id":"1","name":"a","message":"b"})",
       "Invalid macro file: invalid type: map, expected a sequence at line 1 column 0"},
      {"a missing key", R"([{"id":"1","name":"a"}])",
       "Invalid macro file: missing field `message` at line 1 column 22"},
      {"a key twice", R"([{"id":"1","name":"a","name":"b","message":"c"}])",
       "Invalid macro file: duplicate field `name` at line 1 column 29"},
      {"a number for a name", R"([{"id":"1","name":5,"message":"c"}])",
       "Invalid macro file: invalid type: integer `5`, expected a string at line 1 column 19"},
      {"an empty file", "", "Invalid macro file: EOF while parsing a value at line 1 column 0"},
      {"an empty name",
       R"([{"id":"1","name":"a","message":"b"},{"id":"2","name":" ","message":"c"}])",
       "Invalid macro file: a macro is missing its name or message"},
      {"an empty message", R"([{"id":"1","name":"a","message":""}])",
       "Invalid macro file: a macro is missing its name or message"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto read = load_macro_file(c.text);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), c.error);
  }
  // Unknown keys are passed over; a message of spaces, empty ids and repeated ids are taken.
  auto lenient = load_macro_file(
      R"([{"id":"","name":"a","message":"   ","extra":1},{"id":"","name":"b","message":"x"}])");
  ASSERT_TRUE(lenient) << lenient.error();
  EXPECT_EQ(lenient->size(), 2u);
}

TEST(MacroFile, ReadingRefusesWhatIsNoUtf8TextFile) {
  zk::testsupport::TempDir dir;
  const auto bad = dir.write("bad.json", "[{\"id\":\"1\",\"name\":\"\xFF\",\"message\":\"x\"}]");
  auto read = read_macro_file(bad);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().chained_text(), "stream did not contain valid UTF-8");
  EXPECT_FALSE(read_macro_file(dir.path() / "missing.json"));
  EXPECT_FALSE(read_macro_file(dir.path()));
  const auto good = dir.write("good.json", "[]");
  EXPECT_EQ(read_macro_file(good).value_or("?"), "[]");
}

TEST(MacroFile, WritingReplacesTheFileWholeOrNotAtAll) {
  zk::testsupport::TempDir dir;
  const auto path = dir.write("zorvik_macros.json", "old text", 0640);
  ASSERT_TRUE(write_macro_file(path, "new text"));
  EXPECT_EQ(read_all(path), "new text");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  // Nothing is left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);

  // In a child under a file-size limit smaller than the new text, the write fails and the old
  // file stays whole.
  const std::string old_text(100, 'o');
  dir.write("zorvik_macros.json", old_text);
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(pipe_fds[0]);
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{1000, 1000};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    auto status = write_macro_file(path, std::string(5000, 'n'));
    const std::string report = status ? "ok" : status.error().chained_text();
    (void)!::write(pipe_fds[1], report.data(), report.size());
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  std::string report;
  char buffer[256];
  for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;)
    report.append(buffer, static_cast<std::size_t>(n));
  ::close(pipe_fds[0]);
  int wstatus = 0;
  ASSERT_EQ(::waitpid(child, &wstatus, 0), child);
  EXPECT_EQ(report, "File too large");
  EXPECT_EQ(read_all(path), old_text);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);

  // A folder that does not exist.
  EXPECT_FALSE(write_macro_file(dir.path() / "none" / "x.json", "[]"));
}

}  // namespace
}  // namespace zorvik::settings
