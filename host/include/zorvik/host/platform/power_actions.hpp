// Actions the person controlling from afar can set off on this computer. None checks rights:
// the caller decides who may. All block, so they run off the caller's task.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "zorvik/host/platform/command_runner.hpp"
#include "zorvik/host/platform/console_user.hpp"

namespace zorvik::platform {

// System monitors tried for Task Manager, first found first.
inline constexpr std::string_view kSystemMonitors[] = {
    "gnome-system-monitor", "plasma-systemmonitor", "ksysguard",
    "mate-system-monitor",  "xfce4-taskmanager",    "lxtask",
};

// X11 has no secure attention sequence, so this answers false and the session types
// Ctrl+Alt+Del itself.
bool send_ctrl_alt_del();
bool send_sas_here();

// Opens a system monitor on the console person's desktop.
void open_task_manager(const ConsoleBackend& console = system_console(),
                       CommandRunner& runner = system_command_runner(),
                       std::span<const std::string_view> monitors = kSystemMonitors);

// Shuts the computer down or restarts it, with a message naming who asked, and waits for the
// command to answer.
void shutdown_or_restart(bool restart, std::string_view asker,
                         CommandRunner& runner = system_command_runner());

// `text` without control characters, so a name from afar cannot break a line or a message.
std::string without_control_characters(std::string_view text);

}  // namespace zorvik::platform
