// Who may use the loopback control service: only programs of the person at this computer. A
// loopback TCP peer says nothing about who it is, so the kernel's table of TCP sockets is asked
// who owns the peer's end of the connection, found by its whole address and port pair: one
// socket looked up through the kernel's socket diagnostics, never the whole table read, so that
// a flood of connections does not make each check slower.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/ip/tcp.hpp>

#include "zorvik/host/platform/console_user.hpp"

namespace zorvik::host::control {

inline constexpr std::string_view kTcpTablePath = "/proc/net/tcp";

// The owner of the open IPv4 socket whose local end is `local` and remote end `remote`, as a
// table in the form of procfs "net/tcp" lists it. A row without an inode is no open socket (a
// connection its program already closed, kept by the kernel for a while as owned by nobody, that
// is, as uid 0): it is never taken.
std::optional<uid_t> tcp_socket_owner(std::string_view table,
                                      const boost::asio::ip::tcp::endpoint& local,
                                      const boost::asio::ip::tcp::endpoint& remote);

// The owner of the open IPv4 TCP socket from `local` to `remote`, asked of the kernel by the
// address pair (NETLINK_SOCK_DIAG). None when there is no such open socket (a listener, or a
// closed connection the kernel keeps, is none) or the kernel cannot be asked.
std::optional<uid_t> tcp_socket_owner(const boost::asio::ip::tcp::endpoint& local,
                                      const boost::asio::ip::tcp::endpoint& remote);

// The owner of the listening side's end of a live connection, `local` being that end: the
// listener's owner even before its program has taken the connection from it. None when there is
// no such live connection.
std::optional<uid_t> accepting_socket_owner(const boost::asio::ip::tcp::endpoint& local,
                                            const boost::asio::ip::tcp::endpoint& remote);

// May the owner of a peer's socket (none: not found) be served?
bool control_owner_admitted(std::optional<uid_t> owner, const platform::ConsoleBackend& console);

// The check on a table already read (none: it could not be read). The peer's end of the
// connection is the socket from `peer` to 127.0.0.1:`listen_port`. Admitted owners: this process's
// effective user, root, and, when this process runs as root, the person signed in at the console.
bool control_peer_admitted(const std::optional<std::string>& table,
                           const boost::asio::ip::tcp::endpoint& peer, std::uint16_t listen_port,
                           const platform::ConsoleBackend& console);

// The table as this system has it, or none when it cannot be read.
std::optional<std::string> read_tcp_table(
    const std::filesystem::path& path = std::filesystem::path(kTcpTablePath));

// The check on this system's own socket, looked up by its address pair.
bool control_peer_is_local_user(
    const boost::asio::ip::tcp::endpoint& peer, std::uint16_t listen_port,
    const platform::ConsoleBackend& console = platform::system_console());

}  // namespace zorvik::host::control
