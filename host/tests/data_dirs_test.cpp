#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "zk/testsupport/temp_dir.hpp"
#include "zorvik/host/data_dirs.hpp"

namespace zorvik {
namespace {

namespace fs = std::filesystem;

class SavedVariable {
 public:
  explicit SavedVariable(const char* name) : name_(name) {
    if (const char* v = std::getenv(name)) value_ = v;
  }
  ~SavedVariable() {
    if (value_) {
      ::setenv(name_, value_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> value_;
};

class DefaultCaptureDirs : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = folder_.path();
    ::setenv("HOME", home_.c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");
    fs::create_directories(home_ / ".config");
  }

  void user_dirs(const std::string& text) {
    std::ofstream(home_ / ".config/user-dirs.dirs") << text;
  }

  SavedVariable saved_home_{"HOME"};
  SavedVariable saved_config_{"XDG_CONFIG_HOME"};
  SavedVariable saved_tmp_{"TMPDIR"};
  zk::testsupport::TempDir folder_;
  fs::path home_;
};

TEST_F(DefaultCaptureDirs, VideosAndPicturesFirstThenDownloadsThenHome) {
  struct Case {
    std::string user_dirs;
    fs::path recordings;
    fs::path screenshots;
  };
  const Case cases[] = {
      {"XDG_VIDEOS_DIR=\"$HOME/Videos\"\nXDG_PICTURES_DIR=\"/srv/pics\"\n"
       "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n",
       home_ / "Videos", "/srv/pics"},
      {"# only downloads\nXDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n", home_ / "Downloads",
       home_ / "Downloads"},
      // A folder set to the home folder means the folder is not used.
      {"XDG_VIDEOS_DIR=\"$HOME/\"\nXDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n", home_ / "Downloads",
       home_ / "Downloads"},
      {"XDG_VIDEOS_DIR=\"relative/not/allowed\"\n", home_, home_},
      {"", home_, home_},
  };
  for (const Case& c : cases) {
    user_dirs(c.user_dirs);
    EXPECT_EQ(default_recording_dir(), c.recordings) << c.user_dirs;
    EXPECT_EQ(default_screenshot_dir(), c.screenshots) << c.user_dirs;
  }
}

// Without HOME the account's home comes from the password database; the temporary folder is only
// for an account that has none.
TEST_F(DefaultCaptureDirs, WithoutHomeTheAccountsHomeFolder) {
  const passwd* entry = ::getpwuid(::geteuid());
  if (!entry || !entry->pw_dir || !*entry->pw_dir)
    GTEST_SKIP() << "this account has no home folder";
  ::unsetenv("HOME");
  ::setenv("TMPDIR", home_.c_str(), 1);
  const std::filesystem::path account_home = entry->pw_dir;
  for (const auto& dir : {default_recording_dir(), default_screenshot_dir()}) {
    EXPECT_NE(dir, home_);
    EXPECT_TRUE(dir == account_home || dir.parent_path() == account_home) << dir;
  }
}

// Received files go to the person's Downloads folder once it exists, else to the home folder.
TEST_F(DefaultCaptureDirs, DownloadsFolderFallsBackToTheHomeFolder) {
  // No Downloads folder: the home folder.
  EXPECT_EQ(downloads_folder(), home_);
  fs::create_directories(home_ / "Downloads");
  EXPECT_EQ(downloads_folder(), home_ / "Downloads");
  // The user's own folder from user-dirs.dirs, once it exists.
  user_dirs("XDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOWNLOAD_DIR=\"$HOME/Herunterladen\"\n");
  EXPECT_EQ(downloads_folder(), home_ / "Downloads");
  fs::create_directories(home_ / "Herunterladen");
  EXPECT_EQ(downloads_folder(), home_ / "Herunterladen");
  // Without HOME the account's home from the password database serves; always a folder.
  ::unsetenv("HOME");
  EXPECT_TRUE(fs::is_directory(downloads_folder()));
}

}  // namespace
}  // namespace zorvik
