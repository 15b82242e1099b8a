// What a server's address says about it: which server it names, however it is spelled, and
// whether it may be reached without encryption.
#pragma once

#include <string>
#include <string_view>

#include "zk/base/error.hpp"

namespace zorvik::enroll {

// The address reduced to the server it names: scheme and host in lower case, the scheme's
// default port dropped, no trailing '/', no user information, query or fragment. A text that is
// no address comes back as it is.
std::string server_origin(std::string_view url);

// Both addresses name the same server.
bool same_server(std::string_view a, std::string_view b);

// Plain "http://" and "ws://" addresses are refused unless they name this computer itself
// (localhost or a loopback address): over them anyone on the way could act as the server.
zk::Status require_secure_server(std::string_view url);

}  // namespace zorvik::enroll
