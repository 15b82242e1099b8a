// What `--connect` names: a device ID through the relay, or a computer on the network by its
// address and port.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "zk/client/route.hpp"

namespace zorvik::gui::support {

inline constexpr std::string_view kConnectTargetHelp =
    "Enter the ID shown on the other computer (like 22A 44B 32X 60Z).";

// An ID goes through `relay` without a password; "host:port" goes straight there with an empty
// password, so the host asks for one; anything else is none.
std::optional<zk::client::Route> connect_route(std::string_view text, const std::string& relay);

}  // namespace zorvik::gui::support
