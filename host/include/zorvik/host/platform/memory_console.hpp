// A console for tests: the seat, accounts, user id and switch file are whatever the test sets.
#pragma once

#include <map>
#include <set>

#include "zorvik/host/platform/console_user.hpp"

namespace zorvik::platform {

class MemoryConsole final : public ConsoleBackend {
 public:
  SeatState seat;
  std::map<uid_t, UserAccount> accounts;
  uid_t euid = 0;
  SwitchFile switch_file;
  std::set<std::filesystem::path> existing;

  SeatState console_seat() const override { return seat; }
  std::optional<UserAccount> account(uid_t uid) const override {
    auto it = accounts.find(uid);
    if (it == accounts.end()) return std::nullopt;
    return it->second;
  }
  uid_t effective_uid() const override { return euid; }
  SwitchFile login_screen_file() const override { return switch_file; }
  bool exists(const std::filesystem::path& path) const override { return existing.contains(path); }
};

}  // namespace zorvik::platform
