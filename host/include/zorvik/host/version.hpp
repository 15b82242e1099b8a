#pragma once

#include <string_view>

namespace zorvik {

inline constexpr std::string_view kProductName = "Zorvik Support";
inline constexpr std::string_view kVersion = "0.43.0";

}  // namespace zorvik
