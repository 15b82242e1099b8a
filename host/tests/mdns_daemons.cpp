#include "mdns_daemons.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <thread>

#include "zk/base/unique_fd.hpp"
#include "zorvik/host/platform/command_runner.hpp"

extern char** environ;

namespace zorvik::platform_test {
namespace {

constexpr const char* kAvahiPidFile = "/run/avahi-daemon/pid";
constexpr const char* kTurnFile = "/tmp/zorvik-test-avahi.lock";

std::string read_text(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

pid_t read_pid(const std::filesystem::path& file) {
  try {
    return static_cast<pid_t>(std::stol(read_text(file)));
  } catch (const std::exception&) {
    return -1;
  }
}

// Alive and not a zombie.
bool running(pid_t pid) {
  if (pid <= 0 || ::kill(pid, 0) != 0) return false;
  const std::string stat = read_text(fmt::format("/proc/{}/stat", pid));
  const auto close = stat.rfind(')');
  return close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] != 'Z';
}

bool command_is(pid_t pid, std::string_view name) {
  return read_text(fmt::format("/proc/{}/comm", pid)).starts_with(name);
}

void stop(pid_t pid, std::string_view name) {
  if (!running(pid) || !command_is(pid, name)) return;
  ::kill(pid, SIGTERM);
  for (int i = 0; i < 500 && running(pid); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (running(pid)) ::kill(pid, SIGKILL);
  // Our own child is reaped here; a daemonised one belongs to init.
  ::waitpid(pid, nullptr, WNOHANG);
}

zk::Status run_ok(const std::vector<std::string>& argv) {
  auto code = platform::system_command_runner().run(argv);
  if (!code) return zk::fail(std::move(code.error()));
  if (*code != 0) return zk::fail(zk::Error::format("{} exited with code {}", argv[0], *code));
  return {};
}

void write_file(const std::filesystem::path& file, std::string_view text) {
  std::ofstream(file, std::ios::trunc) << text;
}

}  // namespace

zk::Result<MdnsDaemons> MdnsDaemons::start_bus_only(const std::filesystem::path& dir) {
  auto& runner = platform::system_command_runner();
  if (!runner.find_program("dbus-daemon")) {
    return zk::fail(zk::Error::from_text("dbus-daemon is not installed"));
  }
  const auto socket = dir / "system_bus_socket";
  const auto pid_file = dir / "dbus.pid";
  const auto conf = dir / "system-bus.conf";
  write_file(conf,
             fmt::format(
                 R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path={}</listen>
  <pidfile>{}</pidfile>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
)",
                 socket.string(), pid_file.string()));

  MdnsDaemons daemons;
  if (auto ok = run_ok({"dbus-daemon", "--config-file=" + conf.string(), "--fork"}); !ok) {
    return zk::fail(std::move(ok.error()).context("cannot start a D-Bus system bus"));
  }
  daemons.bus_pid_ = read_pid(pid_file);
  if (!running(daemons.bus_pid_)) {
    return zk::fail(zk::Error::from_text("the D-Bus system bus did not stay up"));
  }
  if (const char* old = std::getenv("DBUS_SYSTEM_BUS_ADDRESS")) {
    daemons.had_bus_address_ = true;
    daemons.previous_bus_address_ = old;
  }
  daemons.restore_env_ = true;
  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + socket.string()).c_str(), 1);
  return daemons;
}

zk::Result<MdnsDaemons> MdnsDaemons::start(const std::filesystem::path& dir) {
  auto& runner = platform::system_command_runner();
  for (auto program : {"avahi-daemon", "avahi-browse", "dbus-send"}) {
    if (!runner.find_program(program)) {
      return zk::fail(zk::Error::format("{} is not installed", program));
    }
  }
  // Tests of this computer's one avahi-daemon take turns, whichever process they run in.
  zk::base::UniqueFd turn(::open(kTurnFile, O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  for (int i = 0; turn && i < 12000 && ::flock(turn.get(), LOCK_EX | LOCK_NB) != 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (running(read_pid(kAvahiPidFile))) {
    return zk::fail(zk::Error::from_text(
        "an avahi-daemon already runs on this computer, and a test must not disturb it"));
  }
  auto daemons = start_bus_only(dir);
  if (!daemons) return daemons;
  daemons->turn_ = std::move(turn);

  const auto conf = dir / "avahi-daemon.conf";
  write_file(conf, fmt::format(R"([server]
host-name={}
use-ipv4=yes
use-ipv6=no
allow-interfaces=lo
enable-dbus=yes
ratelimit-interval-usec=1000000
ratelimit-burst=1000
[wide-area]
enable-wide-area=no
[publish]
publish-hinfo=no
publish-workstation=no
publish-domain=no
[reflector]
enable-reflector=no
)",
                               kDaemonHostName));
  daemons->conf_ = conf;
  auto pid = start_avahi(conf);
  if (!pid) return zk::fail(std::move(pid.error()));
  daemons->avahi_pid_ = *pid;
  return daemons;
}

zk::Result<pid_t> MdnsDaemons::start_avahi(const std::filesystem::path& conf) {
  if (auto ok = run_ok(
          {"avahi-daemon", "--daemonize", "--no-drop-root", "--no-chroot", "-f", conf.string()});
      !ok) {
    return zk::fail(std::move(ok.error()).context("cannot start avahi-daemon"));
  }
  const pid_t pid = read_pid(kAvahiPidFile);
  if (!running(pid)) return zk::fail(zk::Error::from_text("avahi-daemon did not stay up"));
  // Ready once it answers on the bus.
  for (int i = 0; i < 200; ++i) {
    auto answer = capture_output({"dbus-send", "--system", "--dest=org.freedesktop.Avahi",
                                  "--print-reply", "/", "org.freedesktop.Avahi.Server.GetState"},
                                 std::chrono::seconds(2));
    if (answer) return pid;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ::kill(pid, SIGKILL);
  return zk::fail(zk::Error::from_text("avahi-daemon did not answer on the bus within 10 s"));
}

zk::Status MdnsDaemons::restart_avahi() {
  // Killed as a crash would end it, then started afresh with the same settings.
  if (running(avahi_pid_) && command_is(avahi_pid_, "avahi-daemon")) ::kill(avahi_pid_, SIGKILL);
  for (int i = 0; i < 500 && running(avahi_pid_); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (running(avahi_pid_)) return zk::fail(zk::Error::from_text("avahi-daemon did not end"));
  // A killed daemon leaves its pid file, and when nothing reaps it its pid still answers: the new
  // one would take it for itself and refuse to start.
  std::error_code ignored;
  std::filesystem::remove(kAvahiPidFile, ignored);
  auto pid = start_avahi(conf_);
  if (!pid) return zk::fail(std::move(pid.error()));
  avahi_pid_ = *pid;
  return {};
}

MdnsDaemons::MdnsDaemons(MdnsDaemons&& other) noexcept
    : bus_pid_(std::exchange(other.bus_pid_, -1)),
      avahi_pid_(std::exchange(other.avahi_pid_, -1)),
      previous_bus_address_(std::move(other.previous_bus_address_)),
      conf_(std::move(other.conf_)),
      turn_(std::move(other.turn_)),
      had_bus_address_(other.had_bus_address_),
      restore_env_(std::exchange(other.restore_env_, false)) {}

MdnsDaemons::~MdnsDaemons() {
  stop(avahi_pid_, "avahi-daemon");
  stop(bus_pid_, "dbus-daemon");
  if (restore_env_) {
    if (had_bus_address_) {
      ::setenv("DBUS_SYSTEM_BUS_ADDRESS", previous_bus_address_.c_str(), 1);
    } else {
      ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    }
  }
}

zk::Result<std::string> capture_output(const std::vector<std::string>& argv,
                                       std::chrono::milliseconds limit) {
  auto path = platform::system_command_runner().find_program(argv.at(0));
  if (!path) return zk::fail(zk::Error::format("{} is not installed", argv[0]));
  std::array<int, 2> fds{};
  if (::pipe2(fds.data(), O_CLOEXEC) != 0) return zk::fail(zk::os_error(errno));
  zk::base::UniqueFd read_end(fds[0]);
  zk::base::UniqueFd write_end(fds[1]);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, write_end.get(), STDOUT_FILENO);
  std::vector<char*> args;
  for (const auto& a : argv)
    args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, path->c_str(), &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  write_end.reset();
  if (rc != 0) return zk::fail(zk::os_error(rc).context(fmt::format("cannot start {}", argv[0])));

  std::string out;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  bool timed_out = false;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timed_out = true;
      break;
    }
    pollfd p{read_end.get(), POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) continue;
    std::array<char, 4096> buffer{};
    const ssize_t n = ::read(read_end.get(), buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buffer.data(), static_cast<std::size_t>(n));
  }
  if (timed_out) ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (timed_out) return zk::fail(zk::Error::format("{} did not finish in time", argv[0]));
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return zk::fail(zk::Error::format("{} failed", argv[0]));
  }
  return out;
}

}  // namespace zorvik::platform_test
