// A host for the session benchmarks: direct connections on a loopback port with its one-time
// password, sessions on the given seams, no window; and the controller's side of the handshake.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "zk/net/secure_connect.hpp"
#include "zk/testsupport/send_turns.hpp"
#include "zorvik/host/host.hpp"
#include "zorvik/host/session/session_seams.hpp"

namespace zk_bench {

class QuietBar final : public zorvik::host::SessionBar {
 public:
  void ensure_session_bar() override {}
  bool is_alive() const override { return false; }
  void touch() override {}
  void forget() override {}
};

inline std::uint16_t free_loopback_port() {
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor probe(
      io, boost::asio::ip::tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0));
  return probe.local_endpoint().port();
}

// The host's parts: direct connections on `port`, sessions run on `seams`.
inline zorvik::host::Host::Parts bench_host_parts(std::uint16_t port,
                                                  zorvik::host::session::SessionSeams seams,
                                                  boost::asio::any_io_executor executor,
                                                  boost::asio::any_io_executor blocking,
                                                  std::filesystem::path data_folder) {
  zorvik::settings::Config config;
  config.device_name = "bench";
  config.keys = zorvik::settings::DeviceKeys::generate();
  config.password_salt = "oKGio6SlpqeoqaqrrK2urw==";
  config.allow_direct = true;
  config.direct_port = port;
  config.lan_discovery = false;
  config.chat_history = false;
  zorvik::host::Host::Parts parts;
  parts.executor = std::move(executor);
  parts.blocking = std::move(blocking);
  parts.data_folder = std::move(data_folder);
  parts.config = config;
  parts.bar = std::make_shared<QuietBar>();
  parts.seams = zorvik::host::default_host_seams();
  parts.seams.os_description = [] { return std::string("bench"); };
  parts.seams.run_session = zorvik::host::session::session_runner(std::move(seams));
  return parts;
}

// Stops sharing and waits (real time, at most 10 s) until every session has ended.
inline void stop_bench_host(zorvik::host::Host& host, zorvik::host::EventReceiver& events) {
  host.stop_sharing();
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!host.status().sessions.empty() && std::chrono::steady_clock::now() < give_up)
    (void)events.pop_wait_for(std::chrono::milliseconds(20));
}

// Connects to the host on `port` with `password`; none when that fails.
inline boost::asio::awaitable<std::optional<zk::net::secure::ConnectedHost>> dial_bench_host(
    std::uint16_t port, std::string password) {
  boost::asio::ip::tcp::socket socket(co_await boost::asio::this_coro::executor);
  auto [ec] = co_await socket.async_connect({boost::asio::ip::address_v4::loopback(), port},
                                            boost::asio::as_tuple(boost::asio::use_awaitable));
  if (ec) co_return std::nullopt;
  zk::net::secure::ConnectCredential credential = zk::net::secure::PasswordCredential{password};
  std::array<std::uint8_t, 32> key{};
  key.fill(0x41);
  key[0] &= 0xF8;
  std::string name = "bench";
  auto connected = co_await zk::net::secure::connect(
      zk::net::Carrier::direct(std::move(socket)), std::move(name),
      zk::net::SecretKey(std::span<const std::uint8_t, 32>(key)), std::move(credential),
      std::nullopt);
  if (!connected) co_return std::nullopt;
  co_return std::move(*connected);
}

}  // namespace zk_bench
