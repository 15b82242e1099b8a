// The one owner of config.json in this process: it holds the current settings, and every
// window, the host, its control service and its device agent change them through it. A change
// is a function over the fields it changes, run on the current settings and saved at once, both
// under one lock, so no writer can put back what it read before another one saved. Readers take
// a fresh copy (or read under the lock) whenever they need the settings.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "zk/base/error.hpp"
#include "zorvik/host/host_lock.hpp"
#include "zorvik/host/settings/config.hpp"

namespace zorvik::settings {

class SettingsStore {
 public:
  // What this program makes of the settings it starts with (the support program has no
  // unattended password and keeps no link but its relay's).
  using Rules = std::function<void(Config&)>;
  // What a change whose save failed leaves in memory: kept (it is in effect for this run, and
  // saved with the next change), or undone.
  enum class IfUnsaved : std::uint8_t { keep, undo };

  // config.json in `folder`, loaded (made and saved on the first start) with `rules` applied in
  // memory. A file that exists but cannot be read gives fresh settings for this run: the error
  // is kept, and nothing is ever saved over that file.
  static std::shared_ptr<SettingsStore> open(std::filesystem::path folder, Rules rules = {});
  // Settings already in hand, saved into `folder` from now on.
  static std::shared_ptr<SettingsStore> adopt(std::filesystem::path folder, Config current);

  SettingsStore(const SettingsStore&) = delete;
  SettingsStore& operator=(const SettingsStore&) = delete;

  const std::filesystem::path& folder() const { return folder_; }
  // Why config.json could not be read (the error's chained text); while there is one, changes
  // last for this run only.
  std::optional<std::string> unreadable() const;

  // A copy of the current settings.
  Config current() const;
  // `f` with the current settings, under the lock. It must take no host lock but those the host's
  // lock order lets follow the settings, and must not call back into the store.
  template <class F>
  decltype(auto) read(F&& f) const {
    auto lock = current_.lock();
    return std::forward<F>(f)(std::as_const(*lock));
  }
  // The current settings, read under the lock for as long as the reading lives.
  class Reading {
   public:
    const Config& operator*() const { return *lock_; }
    const Config* operator->() const { return &*lock_; }

   private:
    friend class SettingsStore;
    explicit Reading(host::Guarded<Config>::Lock lock) : lock_(std::move(lock)) {}
    host::Guarded<Config>::Lock lock_;
  };
  Reading reading() const { return Reading(current_.lock()); }

  // Runs `change` (returning nothing or a zk::Status) on a copy of the current settings. When it
  // succeeds and changed anything (or an earlier change is still unsaved), the copy becomes the
  // current settings and is saved at once; all of it under the lock. A change that fails
  // changes nothing; a failed save gives its error and leaves the change as `if_unsaved` says.
  template <class F>
  zk::Status update(F&& change, IfUnsaved if_unsaved = IfUnsaved::keep) {
    if constexpr (std::is_void_v<std::invoke_result_t<F&, Config&>>) {
      return update_with(
          [&](Config& config) -> zk::Status {
            change(config);
            return {};
          },
          if_unsaved);
    } else {
      return update_with([&](Config& config) -> zk::Status { return change(config); }, if_unsaved);
    }
  }

  // Replaces the settings with config.json as it is now. A file that does not load changes
  // nothing and gives its error.
  zk::Status reload();
  // Saves the current settings now, whatever changed.
  zk::Status save();
  // Saves what a failed save left unsaved; nothing when all is saved.
  zk::Status flush();

 private:
  struct Passkey {};

 public:
  SettingsStore(Passkey, std::filesystem::path folder, Config current,
                std::optional<std::string> unreadable);

 private:
  zk::Status update_with(const std::function<zk::Status(Config&)>& change, IfUnsaved if_unsaved);
  // Under the lock.
  zk::Status write(const Config& config);

  const std::filesystem::path folder_;
  mutable host::Guarded<Config> current_;
  // Under the lock of `current_`, like everything below.
  std::optional<std::string> unreadable_;
  bool unsaved_ = false;
};

}  // namespace zorvik::settings
