#include "zk/base/log.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "zk/base/panic.hpp"
#include "zk/base/thread_name.hpp"

namespace zk::log {
namespace {

namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir() {
    std::string templ = (fs::temp_directory_path() / "zk-log-XXXXXX").string();
    path_ = ::mkdtemp(templ.data());
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

void write_bytes(const fs::path& p, std::size_t n, char fill) {
  std::ofstream out(p, std::ios::binary);
  std::string chunk(n, fill);
  out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
}

const std::regex kLine(
    R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{6}Z (ERROR| WARN| INFO|DEBUG|TRACE) [A-Za-z0-9_:]+: .*)");

TEST(LogLine, Format) {
  using namespace std::chrono;
  auto when =
      sys_days{year{2026} / 12 / 15} + hours{20} + minutes{52} + seconds{49} + microseconds{1234};
  EXPECT_EQ(format_line(when, Level::Info, "zorvik", "Zorvik Support 0.43.0 starting"),
            "2026-12-15T20:52:49.001234Z  INFO zorvik: Zorvik Support 0.43.0 starting\n");
  EXPECT_EQ(format_line(when, Level::Error, "zorvik::diag", "a\nb"),
            "2026-12-15T20:52:49.001234Z ERROR zorvik::diag: a\nb\n");
  EXPECT_EQ(format_line(when, Level::Warn, "t", "m").substr(27, 8), "  WARN t");
  EXPECT_EQ(format_line(when, Level::Trace, "t", "m").substr(28, 6), "TRACE ");
}

TEST(LogFilter, BuiltInFilters) {
  struct Case {
    const char* filter;
    Level level;
    const char* target;
    bool written;
  };
  const Case cases[] = {
      {"file", Level::Debug, "zorvik::host::session", true},
      {"file", Level::Debug, "zk_net", true},
      {"file", Level::Trace, "zk_net", false},
      {"file", Level::Debug, "zk_networking", false},  // a path begins only at "::"
      {"file", Level::Info, "some_library", true},
      {"file", Level::Debug, "some_library", false},
      {"file", Level::Info, "zk_gui::gl::device", false},
      {"file", Level::Warn, "zk_gui::gl", true},
      {"file", Level::Error, "zk_net::tls::system_verifier", false},
      {"file", Level::Debug, "zk_gui::shell", false},
      {"debug", Level::Debug, "zk_gui::shell", true},
      {"debug", Level::Debug, "zk_proto", true},
      {"console", Level::Debug, "zorvik", false},
      {"console", Level::Info, "zorvik", true},
      {"console", Level::Info, "zk_gui::renderer", false},
      {"console", Level::Error, "zk_media::capture::wayland", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.filter) + " " + c.target);
    Filter f = std::string_view(c.filter) == "file"    ? Filter::file_filter()
               : std::string_view(c.filter) == "debug" ? Filter::debug_filter()
                                                       : Filter::console_filter();
    EXPECT_EQ(f.enabled(c.level, c.target), c.written);
  }
}

TEST(LogFilter, ParsedFromTheEnvironmentText) {
  auto f = Filter::parse("warn, zk_net=trace ,zk_net::carrier=off");
  ASSERT_TRUE(f.has_value());
  EXPECT_FALSE(f->enabled(Level::Info, "zorvik"));
  EXPECT_TRUE(f->enabled(Level::Warn, "zorvik"));
  EXPECT_TRUE(f->enabled(Level::Trace, "zk_net::channel"));
  EXPECT_FALSE(f->enabled(Level::Error, "zk_net::carrier::direct"));

  auto off = Filter::parse("off");
  ASSERT_TRUE(off.has_value());
  EXPECT_FALSE(off->enabled(Level::Error, "zorvik::diag"));

  for (const char* bad : {"", "  ", "lo ud", "zk_net=loud", "=info", "a b=info"}) {
    EXPECT_FALSE(Filter::parse(bad).has_value()) << bad;
  }
}

TEST(LogFile, RotatesOnlyAboveFiveMebibytes) {
  TempDir dir;
  const fs::path log = dir.path() / "nested" / "deeper" / "zorvik-support.log";
  const fs::path old = dir.path() / "nested" / "deeper" / "zorvik-support.log.old";

  // A missing folder chain is created.
  ASSERT_TRUE(rotate_log_file(log).has_value());
  EXPECT_TRUE(fs::exists(log));

  write_bytes(log, kRotateAbove, 'a');
  ASSERT_TRUE(rotate_log_file(log).has_value());
  EXPECT_EQ(fs::file_size(log), kRotateAbove);
  EXPECT_FALSE(fs::exists(old));

  write_bytes(old, 10, 'x');  // an earlier old copy is replaced
  write_bytes(log, kRotateAbove + 1, 'b');
  auto fd = rotate_log_file(log);
  ASSERT_TRUE(fd.has_value());
  EXPECT_EQ(fs::file_size(old), kRotateAbove + 1);
  EXPECT_EQ(fs::file_size(log), 0u);

  // The handle appends.
  ASSERT_EQ(::write(fd->get(), "x\n", 2), 2);
  EXPECT_EQ(fs::file_size(log), 2u);
}

TEST(LogFile, UnwritablePlaceGivesTheSystemError) {
  TempDir dir;
  write_bytes(dir.path() / "file", 1, 'a');
  auto fd = rotate_log_file(dir.path() / "file" / "zorvik-support.log");
  ASSERT_FALSE(fd.has_value());
  EXPECT_EQ(fd.error().chained_text(), "Not a directory");
}

TEST(LogFile, OpensOnlyARegularFileAndNeverThroughALink) {
  TempDir dir;
  const fs::path log = dir.path() / "zorvik-support.log";
  struct Case {
    const char* name;
    std::function<void()> make;
    const char* error;
  };
  const Case cases[] = {
      {"link to a file elsewhere",
       [&] {
         write_bytes(dir.path() / "elsewhere", kRotateAbove + 1, 'e');
         fs::create_symlink(dir.path() / "elsewhere", log);
       },
       "the file is a symbolic link, which is not followed"},
      {"dangling link", [&] { fs::create_symlink(dir.path() / "nowhere", log); },
       "the file is a symbolic link, which is not followed"},
      // Opened as it was, this would wait for a reader for ever.
      {"FIFO", [&] { ::mkfifo(log.c_str(), 0600); }, "the file is not a regular file (a FIFO)"},
      {"folder", [&] { fs::create_directory(log); }, "the file is not a regular file (a folder)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(log);
    c.make();
    auto fd = rotate_log_file(log);
    ASSERT_FALSE(fd.has_value());
    EXPECT_EQ(fd.error().chained_text(), c.error);
  }
  // A link is not even followed to be measured and moved aside.
  EXPECT_EQ(fs::file_size(dir.path() / "elsewhere"), kRotateAbove + 1);
  EXPECT_FALSE(fs::exists(dir.path() / "nowhere"));
}

TEST(LogFile, EveryLineOfAMultiThreadedRunIsWhole) {
  TempDir dir;
  const fs::path path = dir.path() / "zorvik-support.log";
  auto fd = rotate_log_file(path);
  ASSERT_TRUE(fd.has_value());
  replace_for_tests(file_sink(std::move(*fd)), Filter::file_filter());
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 200; ++i)
        info("zorvik::test", "thread {} line {} {}", t, i, "payload");
      debug("other_library", "filtered out");
    });
  }
  for (auto& th : threads)
    th.join();
  replace_for_tests(stderr_sink(), Filter(Level::Off));

  std::ifstream in(path);
  std::string line;
  int count = 0;
  while (std::getline(in, line)) {
    EXPECT_TRUE(std::regex_match(line, kLine)) << line;
    EXPECT_EQ(line.find("filtered out"), std::string::npos);
    ++count;
  }
  EXPECT_EQ(count, 800);
}

TEST(ThreadName, KernelCopyIsCutBetweenCharacters) {
  EXPECT_EQ(base::kernel_thread_name("zorvik-capture"), "zorvik-capture");
  EXPECT_EQ(base::kernel_thread_name("zorvik-audio-play"), "zorvik-audio-pl");
  EXPECT_EQ(base::kernel_thread_name("zorvik-watchdoö"), "zorvik-watchdo");  // ö would straddle
  std::string seen;
  base::spawn_named("zorvik-audio-play", [&] { seen = base::current_thread_name(); }).join();
  EXPECT_EQ(seen, "zorvik-audio-play");
  std::thread([&] { seen = base::current_thread_name(); }).join();
  EXPECT_EQ(seen, "unnamed");
  EXPECT_EQ(base::current_thread_name(), "main");
}

TEST(PanicDeathTest, LogsTheWholeThreadNameThenAborts) {
  TempDir dir;
  const fs::path path = dir.path() / "zorvik-support.log";
  EXPECT_DEATH(
      {
        auto fd = rotate_log_file(path);
        replace_for_tests(file_sink(std::move(*fd)), Filter::file_filter());
        install_panic_hook();
        base::spawn_named("zorvik-audio-play", [] { panic("the sample queue is gone"); }).join();
      },
      "thread 'zorvik-audio-play' panicked at .*log_test.cpp:[0-9]+:[0-9]+:\nthe sample queue is "
      "gone");
  std::ifstream in(path);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(all.find("ERROR zorvik::diag: panic on thread 'zorvik-audio-play': panicked at "),
            std::string::npos)
      << all;
  EXPECT_NE(all.find(":\nthe sample queue is gone\n"), std::string::npos) << all;
}

TEST(PanicDeathTest, FilterThatTurnsEverythingOffStillAborts) {
  TempDir dir;
  const fs::path path = dir.path() / "zorvik-support.log";
  EXPECT_DEATH(
      {
        auto fd = rotate_log_file(path);
        replace_for_tests(file_sink(std::move(*fd)), *Filter::parse("off"));
        install_panic_hook();
        panic("quiet");
      },
      "thread 'main' panicked at .*:\nquiet");
  EXPECT_EQ(fs::file_size(path), 0u);
}

}  // namespace
}  // namespace zk::log
