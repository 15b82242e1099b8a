// Two questions about whether the controller's input reaches this computer's programs as sent.
#pragma once

#include <optional>
#include <string>

namespace zk::media {

// The program in front that injected input cannot reach, because it runs with rights this host
// lacks. X11 has no such barrier between programs of one display, so never anything here.
std::optional<std::string> elevated_foreground_program();

// Whether PowerToys, whose key remapper needs marked key events, is installed. It does not run
// on Linux, so never; the host then sends its input thread no SkipKeyRemaps.
bool powertoys_installed();

}  // namespace zk::media
