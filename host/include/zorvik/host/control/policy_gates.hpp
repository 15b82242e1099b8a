// What an organisation's policy refuses the control commands. Either gate passes a computer
// without a server link, or whose link carries no policy.
#pragma once

#include <string_view>

#include "zorvik/host/settings/config.hpp"

namespace zorvik::host::control {

inline constexpr std::string_view kNoOwnPasswordText =
    "This computer's organization does not allow it a password of its own.";
inline constexpr std::string_view kMayNotLeaveText =
    "this computer's organization does not allow it to leave its server";

// "set-password".
bool own_password_allowed(const settings::Config& config);
// Leaving, or replacing, the server link.
bool may_leave_server(const settings::Config& config);

}  // namespace zorvik::host::control
