#include "zk/testsupport/connection_flood.hpp"

#include <netinet/in.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace zk::testsupport {

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

constexpr auto kNoThrow = asio::as_tuple(asio::use_awaitable);
// The pacing step: connections due in it are opened together.
constexpr auto kTick = std::chrono::milliseconds(5);

template <class Counts>
asio::awaitable<void> one_connection(asio::ip::address_v4 from, std::uint16_t port,
                                     std::shared_ptr<Counts> counts) {
  tcp::socket socket(co_await asio::this_coro::executor);
  boost::system::error_code ec;
  socket.open(tcp::v4(), ec);
  if (!ec) {
    // The port is chosen at connect time, for the pair of addresses: many connections then share
    // one source address without running out of ports.
    const int on = 1;
    ::setsockopt(socket.native_handle(), IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &on, sizeof on);
    socket.bind({from, 0}, ec);
  }
  if (!ec) {
    auto [connect_ec] =
        co_await socket.async_connect({asio::ip::address_v4::loopback(), port}, kNoThrow);
    ec = connect_ec;
  }
  if (!ec) {
    std::array<std::uint8_t, 4096> sink{};
    for (;;) {
      auto [read_ec, n] = co_await socket.async_read_some(asio::buffer(sink), kNoThrow);
      if (read_ec) break;
    }
    ++counts->closed;
  }
  --counts->open_now;
}

template <class Counts>
asio::awaitable<void> pace(ConnectionFlood::Options options, std::shared_ptr<Counts> counts) {
  auto executor = co_await asio::this_coro::executor;
  asio::steady_timer timer(executor);
  const auto start = std::chrono::steady_clock::now();
  std::size_t next_address = 0;
  for (;;) {
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const auto due = static_cast<std::uint64_t>(seconds * options.per_second);
    // Behind after a stall, the flood goes on at its rate rather than catching up at once.
    std::uint64_t opened = counts->opened.load();
    if (due > opened + 2 * static_cast<std::uint64_t>(options.per_second / 100 + 1))
      opened = due - static_cast<std::uint64_t>(options.per_second / 100 + 1);
    while (opened < due && counts->open_now.load() < options.open_at_most) {
      ++counts->open_now;
      ++counts->opened;
      ++opened;
      const auto from = options.from[next_address++ % options.from.size()];
      asio::co_spawn(executor, one_connection(from, options.port, counts), asio::detached);
    }
    timer.expires_after(kTick);
    auto [ec] = co_await timer.async_wait(kNoThrow);
    if (ec) co_return;
  }
}

}  // namespace

ConnectionFlood::ConnectionFlood(Options options) : options_(std::move(options)) {
  if (options_.from.empty()) options_.from.push_back(asio::ip::address_v4::loopback());
  asio::co_spawn(io_, pace(options_, counts_), asio::detached);
  thread_ = std::thread([this] { io_.run(); });
}

ConnectionFlood::~ConnectionFlood() {
  io_.stop();
  thread_.join();
}

bool ConnectionFlood::wait_closed(std::uint64_t count, std::chrono::milliseconds limit) const {
  const auto give_up = std::chrono::steady_clock::now() + limit;
  while (counts_->closed.load() < count) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

std::vector<asio::ip::address_v4> ConnectionFlood::loopback_addresses(std::uint32_t first,
                                                                      std::uint32_t count) {
  std::vector<asio::ip::address_v4> out;
  for (std::uint32_t i = 0; i < count; ++i)
    out.push_back(asio::ip::make_address_v4(0x7F000000U + first + i));
  return out;
}

}  // namespace zk::testsupport
