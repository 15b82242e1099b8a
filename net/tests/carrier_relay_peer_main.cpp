// A stand-alone host or controller for the two-process relay test: both open the same relay
// path over wss, run the password handshake, and the controller sends one large message that
// the host echoes. One line on standard output tells how it ended.
//
//   zk_relay_peer host|controller URL FINGERPRINT SIZE
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include "handshake_test_peers.hpp"
#include "zk/net/carrier_relay.hpp"
#include "zk/net/cert_pinning.hpp"
#include "zk/net/websocket.hpp"

namespace asio = boost::asio;
using namespace zk::net;
using namespace zk::net::testing;

namespace {

void print_line(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

std::vector<std::uint8_t> pattern(std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<std::uint8_t>((i * 131) ^ (i >> 9));
  return bytes;
}

asio::awaitable<zk::Result<Carrier>> open(std::string url) {
  auto ws = co_await carrier::connect_websocket(url);
  if (!ws)
    co_return zk::fail(std::move(ws.error()).context("websocket connect to " + loggable_url(url)));
  co_return relay_carrier(std::move(*ws));
}

asio::awaitable<int> run_host(std::string url) {
  auto carrier = co_await open(url);
  if (!carrier) {
    print_line("failed: " + carrier.error().chained_text());
    co_return 1;
  }
  auto accepting = secure::accept(std::move(*carrier), password_host());
  auto peer = co_await std::move(accepting);
  if (!peer) {
    print_line("failed: " + peer.error().chained_text());
    co_return 1;
  }
  auto message = co_await peer->channel.receiver.recv_bytes();
  if (!message) {
    print_line("failed: " + message.error().chained_text());
    co_return 1;
  }
  if (auto sent = co_await peer->channel.sender.send_bytes(*message); !sent) {
    print_line("failed: " + sent.error().chained_text());
    co_return 1;
  }
  // The controller ends the session once the echo is back.
  auto end = co_await peer->channel.receiver.recv_bytes();
  print_line("accepted slot " + std::to_string(peer->auth.slot) + " name " + peer->peer_name +
             ", echoed " + std::to_string(message->size()) + " bytes, then " +
             (end ? std::string("more") : end.error().short_text()));
  co_return 0;
}

asio::awaitable<int> run_controller(std::string url, std::size_t size) {
  auto carrier = co_await open(url);
  if (!carrier) {
    print_line("failed: " + carrier.error().chained_text());
    co_return 1;
  }
  // The arguments are named first: g++ 12 destroys braced temporaries in a co_await twice.
  std::string name = "Ann";
  secure::ConnectCredential credential = secure::PasswordCredential{kOneTimePasswordShown};
  auto connecting = secure::connect(std::move(*carrier), std::move(name), controller_static_key(),
                                    std::move(credential), std::nullopt);
  auto host = co_await std::move(connecting);
  if (!host) {
    print_line("failed: " + host.error().chained_text());
    co_return 1;
  }
  const auto sent_bytes = pattern(size);
  if (auto sent = co_await host->channel.sender.send_bytes(sent_bytes); !sent) {
    print_line("failed: " + sent.error().chained_text());
    co_return 1;
  }
  auto echo = co_await host->channel.receiver.recv_bytes();
  if (!echo) {
    print_line("failed: " + echo.error().chained_text());
    co_return 1;
  }
  co_await host->channel.sender.shutdown();
  print_line("connected to " + host->host_hello.device_name + ", echo of " +
             std::to_string(echo->size()) + " bytes " +
             (*echo == sent_bytes ? "intact" : "damaged"));
  co_return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fputs("usage: zk_relay_peer host|controller URL FINGERPRINT SIZE\n", stderr);
    return 2;
  }
  const std::string_view role = argv[1];
  const std::string url = argv[2];
  trust_certificate(url_host(url), argv[3]);
  const auto size = static_cast<std::size_t>(std::strtoull(argv[4], nullptr, 10));
  asio::io_context context;
  int status = 2;
  auto finish = [&](std::exception_ptr e, int s) { status = e ? 3 : s; };
  if (role == "host") {
    asio::co_spawn(context, run_host(url), finish);
  } else if (role == "controller") {
    asio::co_spawn(context, run_controller(url, size), finish);
  } else {
    return 2;
  }
  context.run();
  return status;
}
