// Shows a saved file with its program, or a folder, in the person's desktop.
#pragma once

#include <string_view>

#include "zorvik/host/platform/command_runner.hpp"

namespace zorvik::util {

// Starts "xdg-open" with `path` as its one argument and does not wait; a failure to start it
// is logged and nothing else happens.
void open_in_explorer(std::string_view path,
                      platform::CommandRunner& runner = platform::system_command_runner());

}  // namespace zorvik::util
