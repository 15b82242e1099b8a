// What `--connect` and the connect box name: a device ID through the relay, or a computer on the
// network by its address and port.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "zk/client/route.hpp"

namespace zorvik::gui::support {

// Said of a text that names neither.
inline constexpr std::string_view kConnectTargetHelp =
    "Enter the ID shown on the other computer (like 22A 44B 32X 60Z), or its address and port "
    "on this network (like 192.168.1.20:21420).";
// The connect box's hint: the two forms it takes.
inline constexpr std::string_view kConnectTargetHint = "22A 44B 32X 60Z or 192.168.1.20:21420";

// An ID goes through `relay` without a password; "host:port" goes straight there with an empty
// password, so the host asks for one; anything else is none.
std::optional<zk::client::Route> connect_route(std::string_view text, const std::string& relay);

}  // namespace zorvik::gui::support
