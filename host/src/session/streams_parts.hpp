// The halves of the session's streams: files, and the clipboard with typing.
#pragma once

#include <boost/asio/awaitable.hpp>

#include "zk/base/error.hpp"
#include "zk/proto/controller_to_host.hpp"
#include "zorvik/host/session/host_session.hpp"

namespace zorvik::host::session {

inline constexpr const char* kNotPermitted = "Not permitted in this session.";

// Tags 11 to 15 and 22.
boost::asio::awaitable<zk::Status> handle_file_message(HostSession& s,
                                                       zk::proto::ControllerToHost message);
// Files still underway at the end are removed: none is left half-written.
void discard_received_files(HostSession& s);

// Tags 4 and 31 to 34.
boost::asio::awaitable<zk::Status> handle_clipboard_message(HostSession& s,
                                                            zk::proto::ControllerToHost message);

}  // namespace zorvik::host::session
