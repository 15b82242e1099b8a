// The loopback control service through which the program's own processes (the session bar)
// read the host's status and command it. A request is one UTF-8 line, the command word first;
// a connection may carry several, answered in order, each with one line: the status, a settings
// reply, or a bare text. Only loopback peers owned by the person at this computer are served.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "zk/base/error.hpp"
#include "zorvik/host/clock.hpp"
#include "zorvik/host/control/enrolment.hpp"
#include "zorvik/host/seams.hpp"

namespace zorvik::host {

class Host;

namespace control {

inline constexpr std::string_view kLogTarget = "zorvik::host::control";
// The fixed control port, and the port the service assumes when its own cannot be read.
inline constexpr std::uint16_t kControlPort = 21421;
// The longest request line served (room for a chat picture in base64 and its record); a longer
// one closes the connection without a reply.
inline constexpr std::size_t kMaxRequestLine = std::size_t{4} << 20;

// An admitted connection that brings no whole request line for this long is closed, so that
// idle connections cannot pile up descriptors; the bar's requests come at once.
inline constexpr Duration kIdleLimit = std::chrono::seconds(10);

// Connections accepted and waiting for their peer check, at most; more are closed unchecked.
inline constexpr std::size_t kChecksWaiting = 64;

// The peer's address and port, the listener's port: may this peer be served? Blocking; it runs
// on a thread of the service's own, away from the accepting loop and from the sessions' file
// work on the host's pool for blocking work.
using PeerCheck =
    std::function<bool(const boost::asio::ip::tcp::endpoint& peer, std::uint16_t listen_port)>;

struct ServiceParts {
  std::shared_ptr<Enrolment> enrolment;
  PeerCheck peer_is_local_user;
};

// What this build runs with: the kernel's socket table for the peer check, and no enrolment.
ServiceParts default_service_parts();

// Serves the bound loopback listener for as long as the runtime runs; each connection is a task
// of its own on a strand of the listener's executor, checked first, and served for the host
// `hosts` gives when it arrives (none: closed unanswered). Refusals are logged once per run of
// them.
boost::asio::awaitable<void> listen(boost::asio::ip::tcp::acceptor listener, HostSource hosts,
                                    std::shared_ptr<const ServiceParts> parts);

// One admitted connection, until the peer ends it, a line cannot be read, or none comes within
// kIdleLimit.
boost::asio::awaitable<void> serve_connection(boost::asio::ip::tcp::socket stream,
                                              std::shared_ptr<Host> host,
                                              std::shared_ptr<const ServiceParts> parts);

// The host's control service seam with these parts.
ControlService service(ServiceParts parts);

// The peer is a loopback address: 127.0.0.0/8 or ::1.
bool is_loopback_peer(const boost::asio::ip::address& address);

}  // namespace control
}  // namespace zorvik::host
