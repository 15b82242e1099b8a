#include "zorvik/host/platform/console_user.hpp"

#include <cstdlib>

namespace zorvik::platform {
namespace {

std::optional<ConsoleSession> signed_in_session(const ConsoleBackend& console) {
  SeatState seat = console.console_seat();
  if (!seat.active || seat.active->session_class != "user") return std::nullopt;
  return std::move(seat.active);
}

}  // namespace

bool console_user_signed_in(const ConsoleBackend& console) {
  if (console.effective_uid() != 0) return true;
  const SeatState seat = console.console_seat();
  if (!seat.session_manager) return true;
  if (!seat.active) return false;
  const std::string& kind = seat.active->session_class;
  return kind == "user" || kind == "lock-screen" || seat.user_on_seat;
}

bool login_screen_enabled(const ConsoleBackend& console) {
  return login_screen_switch_on(console.login_screen_file());
}

std::optional<std::filesystem::path> console_user_profile_dir(const ConsoleBackend& console) {
  const auto session = signed_in_session(console);
  if (!session) return std::nullopt;
  auto account = console.account(session->uid);
  if (!account || account->home.empty()) return std::nullopt;
  return account->home;
}

std::vector<std::string> console_user_environment(const UserAccount& account,
                                                  const ConsoleSession& session,
                                                  const ConsoleBackend& console) {
  std::vector<std::string> env = {
      "HOME=" + account.home.string(),
      "USER=" + account.name,
      "LOGNAME=" + account.name,
      "SHELL=" + (account.shell.empty() ? std::string("/bin/sh") : account.shell),
      "PATH=/usr/local/bin:/usr/bin:/bin",
  };
  if (const char* lang = std::getenv("LANG"); lang != nullptr && *lang != '\0') {
    env.push_back(std::string("LANG=") + lang);
  }
  if (!session.display.empty()) env.push_back("DISPLAY=" + session.display);
  const std::filesystem::path runtime =
      std::filesystem::path("/run/user") / std::to_string(account.uid);
  if (console.exists(runtime)) {
    env.push_back("XDG_RUNTIME_DIR=" + runtime.string());
    if (console.exists(runtime / "bus")) {
      env.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=" + (runtime / "bus").string());
    }
  }
  // The display manager's cookie, else the one in the home folder.
  for (const auto& cookie : {runtime / "gdm" / "Xauthority", account.home / ".Xauthority"}) {
    if (console.exists(cookie)) {
      env.push_back("XAUTHORITY=" + cookie.string());
      break;
    }
  }
  return env;
}

bool run_as_console_user(const std::vector<std::string>& argv, const ConsoleBackend& console,
                         CommandRunner& runner) {
  if (argv.empty() || console.effective_uid() != 0) return false;
  const auto session = signed_in_session(console);
  if (!session) return false;
  const auto account = console.account(session->uid);
  if (!account) return false;

  LaunchSpec spec;
  spec.argv = argv;
  spec.environment = console_user_environment(*account, *session, console);
  spec.credentials = Credentials{account->uid, account->gid, account->groups};
  spec.working_dir = account->home.string();
  return runner.start(spec).has_value();
}

}  // namespace zorvik::platform
