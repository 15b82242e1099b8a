#include "zorvik/host/control/peer_check.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

#include "zk/base/unique_fd.hpp"

namespace zorvik::host::control {

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

// The next field of a row separated by blanks; empty at its end.
std::string_view next_field(std::string_view& row) {
  const std::size_t start = row.find_first_not_of(" \t");
  if (start == std::string_view::npos) {
    row = {};
    return {};
  }
  row.remove_prefix(start);
  const std::size_t end = row.find_first_of(" \t");
  const std::string_view field = row.substr(0, end);
  row.remove_prefix(end == std::string_view::npos ? row.size() : end);
  return field;
}

template <class T>
std::optional<T> read_number(std::string_view text, int base) {
  T value{};
  if (text.empty()) return std::nullopt;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// "0100007F:1F90": the address word as the kernel holds it (network order, printed as a
// native number), then the port in hexadecimal.
std::optional<tcp::endpoint> read_endpoint(std::string_view text) {
  const std::size_t colon = text.find(':');
  if (colon != 8 || text.size() != 13) return std::nullopt;
  const auto word = read_number<std::uint32_t>(text.substr(0, 8), 16);
  const auto port = read_number<std::uint16_t>(text.substr(9), 16);
  if (!word || !port) return std::nullopt;
  return tcp::endpoint(asio::ip::address_v4(ntohl(*word)), *port);
}

// The kernel's TCP states of a connection under way and of a listening socket.
constexpr std::uint8_t kTcpEstablished = 1;
constexpr std::uint8_t kTcpListen = 10;

// What the kernel says of one socket.
struct FoundSocket {
  uid_t uid = 0;
  std::uint32_t inode = 0;
  std::uint8_t state = 0;
};

struct DiagRequest {
  nlmsghdr header;
  inet_diag_req_v2 request;
};

void put_address(__be32* words, const asio::ip::address_v4& address) {
  const auto bytes = address.to_bytes();
  std::memcpy(words, bytes.data(), bytes.size());
}

bool same_address(const __be32* words, const asio::ip::address_v4& address) {
  const auto bytes = address.to_bytes();
  return std::memcmp(words, bytes.data(), bytes.size()) == 0;
}

// The socket from `local` to `remote`, asked of the kernel by the address pair.
std::optional<FoundSocket> find_tcp_socket(const tcp::endpoint& local,
                                           const tcp::endpoint& remote) {
  if (!local.address().is_v4() || !remote.address().is_v4()) return std::nullopt;
  const auto local_address = local.address().to_v4();
  const auto remote_address = remote.address().to_v4();
  zk::base::UniqueFd fd(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
  if (!fd) return std::nullopt;
  // The kernel answers at once; the limit only keeps a broken one from holding the check.
  const timeval limit{1, 0};
  ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);

  // One socket by its address pair, not a dump of the table.
  DiagRequest message{};
  message.header.nlmsg_len = sizeof message;
  message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  message.header.nlmsg_flags = NLM_F_REQUEST;
  message.request.sdiag_family = AF_INET;
  message.request.sdiag_protocol = IPPROTO_TCP;
  message.request.idiag_states = ~0u;
  inet_diag_sockid& id = message.request.id;
  id.idiag_sport = htons(local.port());
  id.idiag_dport = htons(remote.port());
  put_address(id.idiag_src, local_address);
  put_address(id.idiag_dst, remote_address);
  id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(fd.get(), &message, sizeof message, 0, reinterpret_cast<const sockaddr*>(&kernel),
               sizeof kernel) != static_cast<ssize_t>(sizeof message))
    return std::nullopt;

  alignas(nlmsghdr) std::uint8_t answer[8192];
  ssize_t received = -1;
  do {
    received = ::recv(fd.get(), answer, sizeof answer, 0);
  } while (received < 0 && errno == EINTR);
  if (received < static_cast<ssize_t>(sizeof(nlmsghdr))) return std::nullopt;
  nlmsghdr header{};
  std::memcpy(&header, answer, sizeof header);
  const std::size_t data = NLMSG_ALIGN(sizeof(nlmsghdr));
  // An error answer (no such socket) or anything short of a whole record is no owner.
  if (header.nlmsg_type != SOCK_DIAG_BY_FAMILY ||
      header.nlmsg_len > static_cast<std::size_t>(received) ||
      header.nlmsg_len < data + sizeof(inet_diag_msg))
    return std::nullopt;
  inet_diag_msg found{};
  std::memcpy(&found, answer + data, sizeof found);
  // The kernel's lookup may fall back on a listener of the local end: only the very connection
  // counts.
  if (found.idiag_state == kTcpListen) return std::nullopt;
  if (ntohs(found.id.idiag_sport) != local.port() || ntohs(found.id.idiag_dport) != remote.port() ||
      !same_address(found.id.idiag_src, local_address) ||
      !same_address(found.id.idiag_dst, remote_address))
    return std::nullopt;
  return FoundSocket{static_cast<uid_t>(found.idiag_uid), found.idiag_inode, found.idiag_state};
}

}  // namespace

std::optional<uid_t> tcp_socket_owner(const tcp::endpoint& local, const tcp::endpoint& remote) {
  const auto found = find_tcp_socket(local, remote);
  // A connection its program closed is kept without an inode, owned by nobody.
  if (!found || found->inode == 0) return std::nullopt;
  return found->uid;
}

std::optional<uid_t> accepting_socket_owner(const tcp::endpoint& local,
                                            const tcp::endpoint& remote) {
  const auto found = find_tcp_socket(local, remote);
  // A connection not yet taken from its listener has no inode, and the listener's owner.
  if (!found || found->state != kTcpEstablished) return std::nullopt;
  return found->uid;
}

std::optional<uid_t> tcp_socket_owner(std::string_view table, const tcp::endpoint& local,
                                      const tcp::endpoint& remote) {
  while (!table.empty()) {
    const std::size_t end = table.find('\n');
    std::string_view row = table.substr(0, end);
    table.remove_prefix(end == std::string_view::npos ? table.size() : end + 1);

    // sl, local_address, rem_address, st, tx_queue:rx_queue, tr:tm->when, retrnsmt, uid,
    // timeout, inode.
    next_field(row);
    const auto row_local = read_endpoint(next_field(row));
    const auto row_remote = read_endpoint(next_field(row));
    if (!row_local || !row_remote || *row_local != local || *row_remote != remote) continue;
    for (int i = 0; i < 4; ++i)
      next_field(row);
    const auto uid = read_number<uid_t>(next_field(row), 10);
    next_field(row);
    const auto inode = read_number<std::uint64_t>(next_field(row), 10);
    if (!uid || !inode || *inode == 0) continue;
    return *uid;
  }
  return std::nullopt;
}

bool control_peer_admitted(const std::optional<std::string>& table, const tcp::endpoint& peer,
                           std::uint16_t listen_port, const platform::ConsoleBackend& console) {
  if (!table) return false;
  const tcp::endpoint listener(asio::ip::address_v4::loopback(), listen_port);
  return control_owner_admitted(tcp_socket_owner(*table, peer, listener), console);
}

bool control_owner_admitted(std::optional<uid_t> owner, const platform::ConsoleBackend& console) {
  if (!owner) return false;
  const uid_t self = console.effective_uid();
  if (*owner == self || *owner == 0) return true;
  if (self != 0) return false;
  // A host running as root starts the session bar as the person signed in at the console; their
  // own lock screen in front of their session leaves it theirs.
  const platform::SeatState seat = console.console_seat();
  if (!seat.active || seat.active->uid != *owner) return false;
  return seat.active->session_class == "user" || seat.active->session_class == "lock-screen";
}

std::optional<std::string> read_tcp_table(const std::filesystem::path& path) {
  zk::base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return std::nullopt;
  std::string text;
  char chunk[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) return text;
    text.append(chunk, static_cast<std::size_t>(n));
  }
}

bool control_peer_is_local_user(const tcp::endpoint& peer, std::uint16_t listen_port,
                                const platform::ConsoleBackend& console) {
  const tcp::endpoint listener(asio::ip::address_v4::loopback(), listen_port);
  return control_owner_admitted(tcp_socket_owner(peer, listener), console);
}

}  // namespace zorvik::host::control
