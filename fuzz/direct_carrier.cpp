// Arbitrary bytes as the TCP stream of a direct carrier: frames are read until the stream ends
// or a frame is refused, under the handshake's small limit or the channel's as the first byte
// says, by copy or in place. No frame may be longer than its limit or than what arrived.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "zk/net/carrier.hpp"

namespace {

// Larger inputs would not fit the socket's buffer before the reader runs.
constexpr std::size_t kMostBytes = 64 * 1024;
constexpr std::size_t kHandshakeLimit = 16 * 1024;

boost::asio::awaitable<void> read_all(zk::net::Carrier carrier, std::uint8_t choice,
                                      std::size_t arrived) {
  const std::size_t limit = (choice & 1) ? kHandshakeLimit : zk::net::kMaxFrame;
  std::size_t seen = 0;
  for (int n = 0;; ++n) {
    std::size_t length = 0;
    if ((choice >> (1 + n % 7)) & 1) {
      auto frame = co_await carrier.reader->read_frame_view(limit);
      if (!frame) co_return;
      length = frame->size();
    } else {
      auto frame = co_await carrier.reader->read_frame(limit);
      if (!frame) co_return;
      length = frame->size();
    }
    seen += 4 + length;
    if (length > limit || seen > arrived) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return 0;
  const std::size_t length = std::min(size - 1, kMostBytes);
  std::size_t written = 0;
  while (written < length) {
    const ssize_t n = ::write(fds[1], data + 1 + written, length - written);
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  ::close(fds[1]);
  boost::asio::io_context context;
  boost::asio::ip::tcp::socket socket(context);
  boost::system::error_code ec;
  socket.assign(boost::asio::ip::tcp::v4(), fds[0], ec);
  if (ec) {
    ::close(fds[0]);
    return 0;
  }
  boost::asio::co_spawn(context,
                        read_all(zk::net::Carrier::direct(std::move(socket)), data[0], written),
                        boost::asio::detached);
  context.run();
  return 0;
}
