#include "zorvik/host/control/peer_check.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>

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

}  // namespace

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
  const auto owner = tcp_socket_owner(*table, peer, listener);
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
  return control_peer_admitted(read_tcp_table(), peer, listen_port, console);
}

}  // namespace zorvik::host::control
