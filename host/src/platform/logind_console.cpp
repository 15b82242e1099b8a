#include <grp.h>
#include <pwd.h>
#include <systemd/sd-login.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <system_error>

#include "zorvik/host/data_dirs.hpp"
#include "zorvik/host/platform/console_user.hpp"

namespace zorvik::platform {
namespace {

struct FreeText {
  void operator()(char* p) const { std::free(p); }
};
using Text = std::unique_ptr<char, FreeText>;

std::string text_or_empty(int rc, char* raw) {
  Text owned(raw);
  return rc >= 0 && owned ? std::string(owned.get()) : std::string();
}

class LogindConsole final : public ConsoleBackend {
 public:
  SeatState console_seat() const override {
    // logind keeps its seats here; without the folder nobody tracks sessions.
    std::error_code ec;
    if (!std::filesystem::is_directory("/run/systemd/seats", ec)) return {false, std::nullopt};
    char* raw_session = nullptr;
    uid_t uid = 0;
    if (sd_seat_get_active("seat0", &raw_session, &uid) < 0) return {true, std::nullopt, false};
    Text session_id(raw_session);
    if (!session_id) return {true, std::nullopt, false};

    ConsoleSession session;
    session.id = session_id.get();
    session.uid = uid;
    char* raw = nullptr;
    int rc = sd_session_get_class(session_id.get(), &raw);
    session.session_class = text_or_empty(rc, raw);
    raw = nullptr;
    rc = sd_session_get_display(session_id.get(), &raw);
    session.display = text_or_empty(rc, raw);
    return {true, std::move(session), user_session_on_seat()};
  }

  // Whether any session of the seat, in front or not, is a person's.
  static bool user_session_on_seat() {
    char** sessions = nullptr;
    const int n = sd_seat_get_sessions("seat0", &sessions, nullptr, nullptr);
    bool found = false;
    for (int i = 0; i < n && sessions != nullptr; ++i) {
      char* raw = nullptr;
      const int rc = sd_session_get_class(sessions[i], &raw);
      found = found || text_or_empty(rc, raw) == "user";
      std::free(sessions[i]);
    }
    std::free(sessions);
    return found;
  }

  std::optional<UserAccount> account(uid_t uid) const override {
    long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(hint > 0 ? static_cast<std::size_t>(hint) : 4096);
    passwd entry{};
    passwd* found = nullptr;
    for (;;) {
      const int rc = ::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found);
      if (rc == ERANGE && buffer.size() < (1U << 20)) {
        buffer.resize(buffer.size() * 2);
        continue;
      }
      if (rc != 0 || found == nullptr) return std::nullopt;
      break;
    }
    UserAccount account;
    account.name = entry.pw_name;
    account.uid = entry.pw_uid;
    account.gid = entry.pw_gid;
    account.home = entry.pw_dir != nullptr ? entry.pw_dir : "";
    account.shell = entry.pw_shell != nullptr ? entry.pw_shell : "";

    int count = 16;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    while (::getgrouplist(account.name.c_str(), account.gid, groups.data(), &count) < 0) {
      if (count <= static_cast<int>(groups.size())) return std::nullopt;
      groups.resize(static_cast<std::size_t>(count));
    }
    groups.resize(static_cast<std::size_t>(count));
    account.groups = std::move(groups);
    return account;
  }

  uid_t effective_uid() const override { return ::geteuid(); }

  SwitchFile login_screen_file() const override { return {machine_data_dir() / "LoginScreen", 0}; }

  bool exists(const std::filesystem::path& path) const override {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
  }
};

}  // namespace

const ConsoleBackend& system_console() {
  static const auto* console = new LogindConsole();
  return *console;
}

}  // namespace zorvik::platform
