#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "zk/client/client_env.hpp"
#include "zorvik/host/settings/certificate_trust.hpp"
#include "zorvik/host/settings/config.hpp"

namespace zorvik::settings {
namespace {

namespace fs = std::filesystem;

class SettingsStore : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("zorvik-settings-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_);
    folder_ = root_ / "data" / "zorvik-support";
  }
  void TearDown() override {
    set_trust_certificate({});
    fs::remove_all(root_);
  }

  fs::path file() const { return folder_ / "config.json"; }

  static std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static void write_file(const fs::path& path, std::string_view text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
  }
  static unsigned mode_of(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
  }
  std::vector<std::string> leftovers() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_)) {
      if (entry.path().filename() != "config.json") names.push_back(entry.path().filename());
    }
    return names;
  }

  fs::path root_;
  fs::path folder_;
};

TEST_F(SettingsStore, FirstStartCreatesTheFileAndTheSecondReadsTheSameKeys) {
  auto first = Config::load(folder_);
  ASSERT_TRUE(first) << first.error().chained_text();
  ASSERT_TRUE(fs::exists(file()));
  EXPECT_EQ(mode_of(folder_), 0700U);
  EXPECT_EQ(mode_of(file()), 0600U);
  EXPECT_EQ(first->direct_port, 21420);
  EXPECT_EQ(first->audio_bitrate, 96000U);
  EXPECT_EQ(first->password_salt.size(), 24U);
  EXPECT_FALSE(first->unattended_key);
  EXPECT_TRUE(leftovers().empty());

  const std::string text = read_file(file());
  EXPECT_NE(text.find("\"chat_text_size\": 16.0,"), std::string::npos);
  EXPECT_EQ(text.back(), '}');

  auto second = Config::load(folder_);
  ASSERT_TRUE(second) << second.error().chained_text();
  EXPECT_EQ(*second, *first);
  EXPECT_EQ(read_file(file()), text);
}

TEST_F(SettingsStore, FreshSettingsHoldNewKeysAndSalt) {
  const Config a = Config::new_();
  const Config b = Config::new_();
  EXPECT_NE(a.keys, b.keys);
  EXPECT_NE(a.password_salt, b.password_salt);
  EXPECT_EQ(a.keys.identity_secret.size(), 44U);
  EXPECT_FALSE(a.device_name.empty());
  Config defaults = a;
  defaults.device_name.clear();
  defaults.keys = {};
  defaults.password_salt.clear();
  EXPECT_EQ(defaults, Config{});
}

TEST_F(SettingsStore, AFileThatDoesNotReadIsLeftAsItIs) {
  struct Case {
    const char* name;
    std::string content;
    const char* context;
  };
  const std::vector<Case> cases = {
      {"invalid JSON", "{\"keys\": ", "parse "},
      {"empty object", "{}", "parse "},
      {"text after the value", "{} x", "parse "},
      {"not UTF-8", "{\"device_name\": \"\xFF\"}", "read "},
      {"damaged salt", "", "parse "},
  };
  fs::create_directories(folder_);
  for (const auto& c : cases) {
    std::string content = c.content;
    if (content.empty()) {
      Config config = Config::new_();
      config.password_salt = "not base64!";
      content = *Config::serialize(config);
    }
    write_file(file(), content);
    auto loaded = Config::load(folder_);
    ASSERT_FALSE(loaded) << c.name;
    EXPECT_EQ(loaded.error().chained_text().rfind(c.context + file().string() + ": ", 0), 0U)
        << c.name << ": " << loaded.error().chained_text();
    EXPECT_EQ(read_file(file()), content) << c.name;
    EXPECT_TRUE(leftovers().empty()) << c.name;
  }
}

TEST_F(SettingsStore, AFileThatCannotBeReadIsNotReplaced) {
  // Tests run as root, so permissions do not stop a read; a folder in the file's place does.
  fs::create_directories(file() / "inside");
  auto loaded = Config::load(folder_);
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().chained_text().rfind("read " + file().string() + ": ", 0), 0U)
      << loaded.error().chained_text();
  EXPECT_TRUE(fs::is_directory(file() / "inside"));

  // The rename cannot replace that folder either: nothing is left behind.
  auto saved = Config::save(folder_, Config::new_());
  ASSERT_FALSE(saved);
  EXPECT_TRUE(fs::is_directory(file() / "inside"));
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(SettingsStore, AFolderThatCannotBeCreatedIsReported) {
  write_file(root_ / "data", "a file where the folder belongs");
  auto loaded = Config::load(folder_);
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().chained_text().rfind("read " + file().string() + ": ", 0), 0U)
      << loaded.error().chained_text();
  auto saved = Config::save(folder_, Config::new_());
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().chained_text().rfind("create " + folder_.string() + ": ", 0), 0U)
      << saved.error().chained_text();
  EXPECT_EQ(read_file(root_ / "data"), "a file where the folder belongs");
}

TEST_F(SettingsStore, TrailingWhiteSpaceLoadsAndTrustedCertsAreRegisteredInOrder) {
  Config config = Config::new_();
  config.trusted_certs = {{"b.example", "AA:BB"}, {"a.example", "cc:dd"}};
  ASSERT_TRUE(Config::save(folder_, config));
  write_file(file(), read_file(file()) + " \r\n\t");

  std::vector<std::pair<std::string, std::string>> registered;
  set_trust_certificate([&](std::string_view host, std::string_view sha256) {
    registered.emplace_back(host, sha256);
  });
  auto loaded = Config::load(folder_);
  ASSERT_TRUE(loaded) << loaded.error().chained_text();
  EXPECT_EQ(*loaded, config);
  EXPECT_EQ(registered, (std::vector<std::pair<std::string, std::string>>{{"b.example", "AA:BB"},
                                                                          {"a.example", "cc:dd"}}));
}

TEST_F(SettingsStore, UnwritableRecordTouchesNothing) {
  Config config = Config::new_();
  ASSERT_TRUE(Config::save(folder_, config));
  const std::string before = read_file(file());
  config.recording_dir = fs::path("/tmp/\xFF");
  auto saved = Config::save(folder_, config);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().chained_text(), "path contains invalid UTF-8 characters");
  EXPECT_EQ(read_file(file()), before);
}

TEST_F(SettingsStore, ConcurrentSavesNeverMixRecords) {
  Config a = Config::new_();
  Config b = Config::new_();
  b.chat_name = std::string(20000, 'b');
  ASSERT_TRUE(Config::save(folder_, a));
  std::vector<std::thread> savers;
  for (int t = 0; t < 4; ++t) {
    savers.emplace_back([&, t] {
      for (int i = 0; i < 25; ++i)
        EXPECT_TRUE(Config::save(folder_, (i + t) % 2 ? a : b));
    });
  }
  for (auto& saver : savers)
    saver.join();
  auto loaded = Config::load(folder_);
  ASSERT_TRUE(loaded);
  EXPECT_TRUE(*loaded == a || *loaded == b);
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(SettingsStore, KilledSaverLeavesTheOldOrTheNewRecord) {
  Config a = Config::new_();
  Config b = a;
  b.device_name = "the other record";
  b.macros.assign(200, MacroDef{"1700000000000", "name", std::string(200, 'm')});
  ASSERT_TRUE(Config::save(folder_, a));

  // Time a few saves, so that the kills spread over whole saves.
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 5; ++i)
    ASSERT_TRUE(Config::save(folder_, a));
  const auto per_save = std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::steady_clock::now() - start) /
                        5;
  std::mt19937 random(20261215);
  std::uniform_int_distribution<long> delay_us(0, 3 * std::max<long>(per_save.count(), 250));
  for (int round = 0; round < 200; ++round) {
    int started[2];
    ASSERT_EQ(::pipe(started), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(started[0]);
      if (::write(started[1], "s", 1) != 1) ::_exit(2);
      for (unsigned i = 0;; ++i) {
        if (!Config::save(folder_, i % 2 ? a : b)) ::_exit(1);
      }
    }
    ::close(started[1]);
    char byte = 0;
    // The child is running once it writes; a failed read means it died and waitpid tells.
    (void)::read(started[0], &byte, 1);
    ::close(started[0]);
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the saver stopped by itself in round " << round;

    auto text = read_file(file());
    auto read = Config::deserialize(text);
    ASSERT_TRUE(read) << "round " << round << ": " << read.error().chained_text();
    ASSERT_TRUE(*read == a || *read == b) << "round " << round;
  }
  // The next save clears what killed saves left behind.
  ASSERT_TRUE(Config::save(folder_, a));
  EXPECT_TRUE(leftovers().empty());
}

// Every controller session reads the clipboard setting from the controller library, which the
// settings keep up to date whenever they are loaded or saved.
TEST_F(SettingsStore, TheClipboardSettingReachesTheControllerLibraryOnLoadAndSave) {
  auto config = Config::new_();
  config.clipboard_mode = ClipboardMode::ToRemote;
  ASSERT_TRUE(Config::save(folder_, config));
  EXPECT_EQ(zk::client::clipboard_mode(), ClipboardMode::ToRemote);
  EXPECT_EQ(zk::client::ClientEnv().clipboard_mode(), zk::client::kClipboardToRemote);
  zk::client::set_clipboard_mode(ClipboardMode::BothWays);
  ASSERT_TRUE(Config::load(folder_));
  EXPECT_EQ(zk::client::clipboard_mode(), ClipboardMode::ToRemote);
  zk::client::set_clipboard_mode(ClipboardMode::BothWays);
  EXPECT_EQ(zk::client::ClientEnv().clipboard_mode(), zk::client::kClipboardBothWays);
}

}  // namespace
}  // namespace zorvik::settings
