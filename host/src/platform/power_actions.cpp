#include "zorvik/host/platform/power_actions.hpp"

#include <fmt/format.h>

#include <vector>

#include "zk/base/log.hpp"

namespace zorvik::platform {
namespace {

constexpr std::string_view kTarget = "zorvik::platform";

std::vector<std::string> shutdown_command(const CommandRunner& runner, bool restart,
                                          const std::string& comment) {
  // shutdown(8) exists with every init system; systemctl alone where only it is installed.
  if (runner.find_program("shutdown")) {
    return {"shutdown", restart ? "-r" : "-P", "+0", comment};
  }
  if (runner.find_program("systemctl")) {
    return {"systemctl", restart ? "reboot" : "poweroff", "--message=" + comment};
  }
  return {};
}

}  // namespace

std::string without_control_characters(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) continue;
    // U+0080 to U+009F are the C1 controls.
    if (c == 0xC2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) {
        ++i;
        continue;
      }
    }
    out.push_back(static_cast<char>(c));
  }
  return out;
}

bool send_sas_here() {
  return false;
}

bool send_ctrl_alt_del() {
  return send_sas_here();
}

void open_task_manager(const ConsoleBackend& console, CommandRunner& runner,
                       std::span<const std::string_view> monitors) {
  std::optional<std::string> program;
  for (auto name : monitors) {
    if (runner.find_program(name)) {
      program = std::string(name);
      break;
    }
  }
  if (!program) {
    zk::log::warn(
        kTarget, "cannot open Task Manager: {}",
        fmt::format("no system monitor is installed (looked for {})", fmt::join(monitors, ", ")));
    return;
  }
  if (run_as_console_user({*program}, console, runner)) return;
  if (console.effective_uid() == 0) {
    zk::log::info(kTarget, "not opening Task Manager: nobody is signed in");
    return;
  }
  LaunchSpec spec;
  spec.argv = {*program};
  if (auto started = runner.start(spec); !started) {
    zk::log::warn(kTarget, "cannot open Task Manager: {}", started.error());
  }
}

void shutdown_or_restart(bool restart, std::string_view asker, CommandRunner& runner) {
  const std::string who = without_control_characters(asker);
  const std::string comment =
      fmt::format("Zorvik: {} asked {}", restart ? "restart" : "shutdown", who);
  const auto argv = shutdown_command(runner, restart, comment);
  const auto result = argv.empty() ? zk::Result<int>(zk::fail(zk::Error::from_text(
                                         "neither shutdown nor systemctl is installed")))
                                   : runner.run(argv);
  if (result && *result == 0) {
    zk::log::warn(kTarget, "{} now, asked by {}", restart ? "restarting" : "shutting down", who);
    return;
  }
  zk::log::error(kTarget, "could not {} this computer (asked by {})",
                 restart ? "restart" : "shut down", who);
}

}  // namespace zorvik::platform
