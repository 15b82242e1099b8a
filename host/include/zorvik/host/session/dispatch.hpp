// What a host session does with each message its controller sends, as its loop hands it over:
// input to the input thread under the input gate, video settings to the record the capture
// thread reads, permission requests and chat to the host state, sound to the sound stream, and
// the clipboard and files to their own streams. A message this version cannot read is dropped
// with a debug line.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "zk/base/error.hpp"
#include "zk/proto/controller_to_host.hpp"
#include "zk/proto/host_records.hpp"
#include "zorvik/host/session/host_session.hpp"

namespace zorvik::host::session {

// Fails only when a blocking job of the session itself failed: that ends the session.
boost::asio::awaitable<zk::Status> dispatch_message(HostSession& session,
                                                    std::span<const std::uint8_t> bytes);
boost::asio::awaitable<zk::Status> dispatch(HostSession& session,
                                            zk::proto::ControllerToHost message);

// The displays in display order as the controller is told of them (blocking).
zk::Result<std::vector<zk::proto::DisplayInfo>> list_wire_displays(const SessionSeams& seams);

}  // namespace zorvik::host::session
