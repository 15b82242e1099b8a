// Paths of either computer, handled as text: a Windows host sends "C:\..." or "\\server\..."
// forms, others slash forms, and neither is looked up on this computer's file system.
#pragma once

#include <string>
#include <string_view>

namespace zorvik::util {

// The folder above `path`; "/" stands for the top, above the drives of a Windows computer.
std::string parent_path(std::string_view path);

}  // namespace zorvik::util
