// What stands in config.json's place decides nothing about how it is read: links are not
// followed, FIFOs and devices are refused at once, huge files are not read into memory, open
// modes are closed, and the file is never replaced. As root and as an ordinary user.
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform_test_files.hpp"
#include "zk/testsupport/scoped_env.hpp"
#include "zorvik/host/data_dirs.hpp"
#include "zorvik/host/settings/certificate_trust.hpp"
#include "zorvik/host/settings/config.hpp"

namespace zorvik::settings {
namespace {

namespace fs = std::filesystem;
using platform_test::TempDir;

unsigned mode_of(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Each case sets up a folder, loads it and says what went wrong; an empty list is a pass.
std::vector<std::string> stored_file_table(const fs::path& root) {
  std::vector<std::string> failures;
  auto expect = [&](bool ok, const std::string& what) {
    if (!ok) failures.push_back(what);
  };
  const std::string valid = *Config::serialize(Config::new_());
  auto folder = [&](const char* name, mode_t mode = 0700) {
    const fs::path f = root / name;
    fs::create_directories(f);
    ::chmod(f.c_str(), mode);
    return f;
  };
  auto refused = [&](const char* name, const fs::path& f, const std::string& reason) {
    auto loaded = Config::load(f);
    const std::string wanted = "read " + (f / "config.json").string() + ": " + reason;
    expect(!loaded, std::string(name) + ": loaded");
    if (!loaded) {
      expect(loaded.error().chained_text() == wanted,
             std::string(name) + ": " + loaded.error().chained_text());
    }
  };

  {
    const fs::path f = folder("dangling");
    fs::create_symlink(root / "nowhere", f / "config.json");
    refused("dangling link", f, "the file is a symbolic link, which is not followed");
    expect(fs::read_symlink(f / "config.json") == root / "nowhere", "dangling link: replaced");
    expect(!fs::exists(root / "nowhere"), "dangling link: its target was made");
  }
  {
    const fs::path f = folder("device");
    fs::create_symlink("/dev/zero", f / "config.json");
    refused("link to /dev/zero", f, "the file is a symbolic link, which is not followed");
    expect(fs::read_symlink(f / "config.json") == "/dev/zero", "link to /dev/zero: replaced");
  }
  {
    // Opening a FIFO to read would wait for a writer that never comes.
    const fs::path f = folder("fifo");
    ::mkfifo((f / "config.json").c_str(), 0600);
    refused("FIFO", f, "the file is not a regular file (a FIFO)");
    expect(fs::is_fifo(f / "config.json"), "FIFO: replaced");
  }
  {
    const fs::path f = folder("huge");
    std::ofstream(f / "config.json", std::ios::binary) << std::string(20 * 1024 * 1024, ' ');
    refused("20 MiB file", f, "config.json is larger than 16 MiB");
    expect(fs::file_size(f / "config.json") == 20u * 1024 * 1024, "20 MiB file: changed");
  }
  {
    const fs::path f = folder("open_file");
    std::ofstream(f / "config.json", std::ios::binary) << valid;
    ::chmod((f / "config.json").c_str(), 0644);
    auto loaded = Config::load(f);
    expect(loaded.has_value(), "0644 file: not loaded");
    expect(mode_of(f / "config.json") == 0600, "0644 file: mode left open");
    expect(read_file(f / "config.json") == valid, "0644 file: content changed");
  }
  {
    const fs::path f = folder("open_folder", 0755);
    std::ofstream(f / "config.json", std::ios::binary) << valid;
    ::chmod((f / "config.json").c_str(), 0600);
    auto loaded = Config::load(f);
    expect(loaded.has_value(), "0755 folder: not loaded");
    expect(mode_of(f) == 0700, "0755 folder: mode left open");
  }
  {
    const fs::path f = root / "first_start";
    auto loaded = Config::load(f);
    expect(loaded.has_value(), "missing file: no fresh settings");
    expect(mode_of(f / "config.json") == 0600 && mode_of(f) == 0700, "missing file: modes");
  }
  return failures;
}

class StoredFiles : public ::testing::Test {
 protected:
  void TearDown() override { set_trust_certificate({}); }
};

TEST_F(StoredFiles, TableAsThisUser) {
  TempDir dir;
  for (const auto& failure : stored_file_table(dir.path()))
    ADD_FAILURE() << failure;
}

TEST_F(StoredFiles, TableAsAnOrdinaryUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "this process is an ordinary user already";
  const passwd* nobody = ::getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  TempDir dir;
  ASSERT_EQ(::chown(dir.path().c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(out[0]);
    if (::setgroups(0, nullptr) != 0 || ::setgid(nobody->pw_gid) != 0 ||
        ::setuid(nobody->pw_uid) != 0)
      ::_exit(100);
    std::string report;
    for (const auto& failure : stored_file_table(dir.path()))
      report += failure + "\n";
    (void)!::write(out[1], report.data(), report.size());
    ::_exit(report.empty() ? 0 : 1);
  }
  ::close(out[1]);
  std::string report;
  char buffer[512];
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
    report.append(buffer, static_cast<std::size_t>(n));
  ::close(out[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_NE(WEXITSTATUS(status), 100) << "could not become the user nobody";
  EXPECT_EQ(report, "");
}

using zk::testsupport::ScopedEnv;

TEST(DataFolders, WithoutHomeTheAccountsHomeFolderIsUsed) {
  ScopedEnv xdg("XDG_CONFIG_HOME", nullptr);
  const passwd* me = ::getpwuid(::geteuid());
  ASSERT_NE(me, nullptr);
  {
    ScopedEnv home("HOME", nullptr);
    EXPECT_EQ(support_data_dir(), fs::path(me->pw_dir) / ".config" / "zorvik-support");
  }
  {
    ScopedEnv home("HOME", "/home/elsewhere");
    EXPECT_EQ(support_data_dir(), fs::path("/home/elsewhere/.config/zorvik-support"));
  }
}

}  // namespace
}  // namespace zorvik::settings
