// Questions about the person at the physical console: are they signed in, may sessions go on at
// the login screen, where is their home folder, and starting a program as them when this
// process runs as root. Answers come from logind and the password database.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "zorvik/host/platform/command_runner.hpp"

namespace zorvik::platform {

// The active session of the console seat.
struct ConsoleSession {
  std::string id;
  uid_t uid = 0;
  // logind's class: "user" for a person, "greeter" for the login screen.
  std::string session_class;
  // The X display of the session, empty when it has none.
  std::string display;
};

struct SeatState {
  // False when no session manager answers, so nothing is known about the console.
  bool session_manager = true;
  std::optional<ConsoleSession> active;
  // A person's session is on the seat, whichever is in front: a login screen shown over it to
  // unlock it or to switch users leaves that person signed in.
  bool user_on_seat = false;
};

struct UserAccount {
  std::string name;
  uid_t uid = 0;
  gid_t gid = 0;
  std::filesystem::path home;
  std::string shell;
  std::vector<gid_t> groups;
};

// The machine file of the login-screen switch and the owner it must have to count.
struct SwitchFile {
  std::filesystem::path path;
  uid_t owner = 0;
};

class ConsoleBackend {
 public:
  virtual ~ConsoleBackend() = default;
  virtual SeatState console_seat() const = 0;
  virtual std::optional<UserAccount> account(uid_t uid) const = 0;
  virtual uid_t effective_uid() const = 0;
  virtual SwitchFile login_screen_file() const = 0;
  virtual bool exists(const std::filesystem::path& path) const = 0;
};

// logind, the password database and "LoginScreen" in the machine data folder.
const ConsoleBackend& system_console();

// Someone is taken to be signed in when this process is not root (it runs in a person's own
// session, and may not ask about the console's), when the console seat's active session is a
// person's or their lock screen, when a login screen stands in front of a person's session, and
// when no session manager can be asked, as nothing then says otherwise.
bool console_user_signed_in(const ConsoleBackend& console = system_console());

// True only when "LoginScreen" holds "1" and only its owner may change it. Read afresh each time.
bool login_screen_enabled(const ConsoleBackend& console = system_console());
bool login_screen_switch_on(const SwitchFile& file);

// The home folder of the person signed in at the console.
std::optional<std::filesystem::path> console_user_profile_dir(
    const ConsoleBackend& console = system_console());

// The environment a program started for `account` in `session` gets, in place of ours.
std::vector<std::string> console_user_environment(const UserAccount& account,
                                                  const ConsoleSession& session,
                                                  const ConsoleBackend& console);

// Starts `argv` as the person signed in at the console, on their display, with their groups,
// group and user id and their environment; only a process running as root can. True when it
// started; the program is not waited for.
bool run_as_console_user(const std::vector<std::string>& argv,
                         const ConsoleBackend& console = system_console(),
                         CommandRunner& runner = system_command_runner());

}  // namespace zorvik::platform
