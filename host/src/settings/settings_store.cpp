#include "zorvik/host/settings/settings_store.hpp"

#include <utility>

namespace zorvik::settings {

namespace fs = std::filesystem;

SettingsStore::SettingsStore(Passkey, fs::path folder, Config current,
                             std::optional<std::string> unreadable)
    : folder_(std::move(folder)),
      current_(host::HostLock::config, std::move(current)),
      unreadable_(std::move(unreadable)) {}

std::shared_ptr<SettingsStore> SettingsStore::open(fs::path folder, Rules rules) {
  auto loaded = Config::load(folder);
  std::optional<std::string> unreadable;
  Config current;
  if (loaded) {
    current = std::move(*loaded);
  } else {
    unreadable = loaded.error().chained_text();
    current = Config::new_();
  }
  if (rules) rules(current);
  return std::make_shared<SettingsStore>(Passkey{}, std::move(folder), std::move(current),
                                         std::move(unreadable));
}

std::shared_ptr<SettingsStore> SettingsStore::adopt(fs::path folder, Config current) {
  return std::make_shared<SettingsStore>(Passkey{}, std::move(folder), std::move(current),
                                         std::nullopt);
}

std::optional<std::string> SettingsStore::unreadable() const {
  auto lock = current_.lock();
  return unreadable_;
}

Config SettingsStore::current() const {
  return *current_.lock();
}

zk::Status SettingsStore::write(const Config& config) {
  // A file that did not read may hold this computer's keys: it is never written over.
  if (unreadable_) return {};
  auto saved = Config::save(folder_, config);
  unsaved_ = !saved;
  return saved;
}

zk::Status SettingsStore::update_with(const std::function<zk::Status(Config&)>& change,
                                      IfUnsaved if_unsaved) {
  auto current = current_.lock();
  Config changed = *current;
  if (auto status = change(changed); !status) return status;
  if (changed == *current && !unsaved_) return {};
  const bool was_unsaved = unsaved_;
  auto saved = write(changed);
  if (saved || if_unsaved == IfUnsaved::keep) {
    *current = std::move(changed);
  } else {
    unsaved_ = was_unsaved;
  }
  return saved;
}

zk::Status SettingsStore::reload() {
  auto current = current_.lock();
  auto loaded = Config::load(folder_);
  if (!loaded) return zk::fail(std::move(loaded.error()));
  unreadable_.reset();
  unsaved_ = false;
  *current = std::move(*loaded);
  return {};
}

zk::Status SettingsStore::save() {
  auto current = current_.lock();
  return write(*current);
}

zk::Status SettingsStore::flush() {
  auto current = current_.lock();
  if (!unsaved_) return {};
  return write(*current);
}

}  // namespace zorvik::settings
