// The program's settings store: changes of different fields from many threads all reach the file,
// a change that fails or a save that fails leaves what it says, settings that could not be read
// are never written over, and a reload takes the file as it is.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "zk/testsupport/temp_dir.hpp"
#include "zorvik/host/settings/settings_store.hpp"

namespace zorvik::settings {
namespace {

namespace fs = std::filesystem;
using IfUnsaved = SettingsStore::IfUnsaved;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

Config loaded(const fs::path& folder) {
  auto config = Config::load(folder);
  EXPECT_TRUE(config) << config.error().chained_text();
  return config ? std::move(*config) : Config{};
}

TEST(OneWriter, ChangesOfDifferentFieldsFromManyThreadsAllReachTheFile) {
  zk::testsupport::TempDir folder;
  auto store = SettingsStore::open(folder.path());
  constexpr int kRounds = 40;
  std::vector<std::thread> writers;
  writers.emplace_back([&] {
    for (int i = 0; i < kRounds; ++i) {
      EXPECT_TRUE(store->update([&](Config& c) {
        c.macros.push_back({std::to_string(i), "m" + std::to_string(i), "x"});
      }));
    }
  });
  writers.emplace_back([&] {
    for (int i = 0; i < kRounds; ++i)
      EXPECT_TRUE(store->update([&](Config& c) { c.chat_name = "name " + std::to_string(i); }));
  });
  writers.emplace_back([&] {
    for (int i = 0; i < kRounds; ++i)
      EXPECT_TRUE(store->update([&](Config& c) { c.recent.push_back(std::to_string(i)); }));
  });
  writers.emplace_back([&] {
    for (int i = 0; i < kRounds; ++i)
      EXPECT_TRUE(
          store->update([&](Config& c) { c.audio_bitrate = 1000 + static_cast<unsigned>(i); }));
  });
  for (auto& w : writers)
    w.join();
  const Config file = loaded(folder.path());
  EXPECT_EQ(file, store->current());
  EXPECT_EQ(file.macros.size(), static_cast<std::size_t>(kRounds));
  EXPECT_EQ(file.recent.size(), static_cast<std::size_t>(kRounds));
  EXPECT_EQ(file.chat_name, "name " + std::to_string(kRounds - 1));
  EXPECT_EQ(file.audio_bitrate, 1000U + kRounds - 1);
}

TEST(OneWriter, AChangeThatFailsOrChangesNothingWritesNothing) {
  zk::testsupport::TempDir folder;
  auto store = SettingsStore::open(folder.path());
  const std::string before = read_file(folder.path() / "config.json");
  auto refused = store->update([](Config& c) -> zk::Status {
    c.chat_name = "half";
    return zk::fail(zk::Error::from_text("Use at least 8 characters."));
  });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().chained_text(), "Use at least 8 characters.");
  EXPECT_EQ(store->current().chat_name, "");
  // The file is left alone both times: a copy of it elsewhere stands in for it meanwhile.
  fs::rename(folder.path() / "config.json", folder.path() / "kept.json");
  EXPECT_TRUE(store->update([](Config& c) { c.chat_name = ""; }));
  EXPECT_FALSE(fs::exists(folder.path() / "config.json"));
  fs::rename(folder.path() / "kept.json", folder.path() / "config.json");
  EXPECT_EQ(read_file(folder.path() / "config.json"), before);
}

TEST(OneWriter, AFailedSaveKeepsOrUndoesTheChangeAndTheNextSaveWritesWhatWasKept) {
  zk::testsupport::TempDir root;
  const fs::path folder = root.path() / "settings";
  auto store = SettingsStore::adopt(folder, Config::new_());
  // A file where the folder should be: nothing can be saved until it goes.
  std::ofstream(folder) << "in the way";

  auto kept = store->update([](Config& c) { c.chat_name = "Ana"; });
  ASSERT_FALSE(kept);
  EXPECT_NE(kept.error().chained_text().find("create " + folder.string()), std::string::npos)
      << kept.error().chained_text();
  EXPECT_EQ(store->current().chat_name, "Ana");
  auto undone = store->update([](Config& c) { c.server = ServerLink{}; }, IfUnsaved::undo);
  ASSERT_FALSE(undone);
  EXPECT_FALSE(store->current().server);

  fs::remove(folder);
  ASSERT_TRUE(store->flush());
  EXPECT_EQ(loaded(folder).chat_name, "Ana");
  EXPECT_FALSE(loaded(folder).server);
  // Nothing left to save.
  fs::remove(folder / "config.json");
  ASSERT_TRUE(store->flush());
  EXPECT_FALSE(fs::exists(folder / "config.json"));
  ASSERT_TRUE(store->save());
  EXPECT_EQ(loaded(folder), store->current());
}

TEST(OneWriter, SettingsThatCouldNotBeReadAreNeverWrittenOver) {
  zk::testsupport::TempDir folder;
  const fs::path file = folder.path() / "config.json";
  std::ofstream(file) << "{\"device_name\": ";
  auto store = SettingsStore::open(folder.path(), [](Config& c) { c.keep_in_tray = false; });
  ASSERT_TRUE(store->unreadable());
  EXPECT_EQ(store->unreadable()->find("parse " + file.string()), 0U) << *store->unreadable();
  // Fresh settings for this run, with this program's rules.
  EXPECT_FALSE(store->current().keys.noise_secret.empty());
  EXPECT_FALSE(store->current().keep_in_tray);
  EXPECT_TRUE(store->update([](Config& c) { c.macros.push_back({"1", "m", "x"}); }));
  EXPECT_EQ(store->current().macros.size(), 1U);
  EXPECT_TRUE(store->save());
  EXPECT_TRUE(store->flush());
  EXPECT_EQ(read_file(file), "{\"device_name\": ");

  // Mended by hand and reloaded: from then on it is saved again.
  ASSERT_TRUE(Config::save(folder.path(), Config::new_()));
  ASSERT_TRUE(store->reload());
  EXPECT_FALSE(store->unreadable());
  EXPECT_TRUE(store->update([](Config& c) { c.chat_name = "Ana"; }));
  EXPECT_EQ(loaded(folder.path()).chat_name, "Ana");
}

TEST(OneWriter, AReloadTakesTheFileAsItIsAndOneThatDoesNotLoadChangesNothing) {
  zk::testsupport::TempDir folder;
  auto store = SettingsStore::open(folder.path());
  Config edited = store->current();
  edited.chat_name = "edited by hand";
  ASSERT_TRUE(Config::save(folder.path(), edited));
  ASSERT_TRUE(store->reload());
  EXPECT_EQ(store->current(), edited);

  std::ofstream(folder.path() / "config.json", std::ios::trunc) << "[";
  EXPECT_FALSE(store->reload());
  EXPECT_EQ(store->current(), edited);
  EXPECT_FALSE(store->unreadable());
}

}  // namespace
}  // namespace zorvik::settings
