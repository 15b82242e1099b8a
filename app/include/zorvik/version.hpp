#pragma once

#include <string>
#include <string_view>

namespace zorvik {

inline constexpr std::string_view kProductName = "Zorvik Support";
inline constexpr std::string_view kVersion = "0.43.0";

// "Zorvik Support 0.43.0", as --version prints it.
std::string version_line();

}  // namespace zorvik
