// A stand-alone host or controller for the two-process handshake test: one handshake over
// loopback TCP, then one line on standard output that tells how it ended.
//
//   zk_handshake_peer host password|ticket        prints "port N", then the outcome
//   zk_handshake_peer controller PORT password TEXT
//   zk_handshake_peer controller PORT ticket good|other-device|other-session|key-off|expired
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "handshake_test_peers.hpp"
#include "zk/proto/handshake_error.hpp"

namespace asio = boost::asio;
using asio::ip::tcp;
using namespace zk::net;
using namespace zk::net::testing;

namespace {

void print_line(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

std::string kind_text(const zk::Error& e) {
  const auto* kind = zk::proto::find_handshake_error(e);
  return kind ? kind->debug_text() : "none";
}

asio::awaitable<int> run_host(tcp::acceptor& acceptor, bool ticket_mode) {
  tcp::socket socket = co_await acceptor.async_accept(asio::use_awaitable);
  TestServer server;
  auto config = ticket_mode ? ticket_host(server) : password_host();
  auto peer = co_await secure::accept(Carrier::direct(std::move(socket)), std::move(config));
  if (!peer) {
    const auto* kind = zk::proto::find_handshake_error(peer.error());
    const bool counted = kind && kind->is<zk::proto::HandshakeError::WrongPassword>();
    print_line("failed: " + peer.error().short_text() + " | kind " + kind_text(peer.error()) +
               " | counted " + (counted ? "1" : "0"));
    co_return 1;
  }
  std::string how = peer->auth.kind == secure::PeerAuth::Kind::Ticket
                        ? "ticket"
                        : "slot " + std::to_string(peer->auth.slot);
  print_line("accepted " + how + " level " + std::to_string(static_cast<int>(peer->level)) +
             " name " + peer->peer_name);
  co_return 0;
}

std::optional<SignedTicket> ticket_for(std::string_view which) {
  TestServer server;
  TicketClaims claims = good_claims();
  if (which == "other-device") {
    claims.device_id = "99Z88Y77X66W";
  } else if (which == "other-session") {
    claims.session_id = "another-session";
  } else if (which == "key-off") {
    claims.controller_key[0] ^= 0x01;
  } else if (which == "expired") {
    claims.expires_at = 1000;
  } else if (which != "good") {
    return std::nullopt;
  }
  return server.issue(claims);
}

asio::awaitable<int> run_controller(unsigned short port, secure::ConnectCredential credential) {
  tcp::socket socket(co_await asio::this_coro::executor);
  auto [ec] = co_await socket.async_connect(tcp::endpoint(asio::ip::address_v4::loopback(), port),
                                            asio::as_tuple(asio::use_awaitable));
  if (ec) {
    print_line("failed: cannot connect: " + ec.message());
    co_return 1;
  }
  auto host =
      co_await secure::connect(Carrier::direct(std::move(socket)), "Ann", controller_static_key(),
                               std::move(credential), std::nullopt);
  if (!host) {
    print_line("failed: " + host.error().short_text() + " | kind " + kind_text(host.error()));
    co_return 1;
  }
  print_line("connected level " + std::to_string(static_cast<int>(host->level)) + " host " +
             host->host_hello.device_name);
  co_return 0;
}

int usage() {
  std::fputs(
      "usage: zk_handshake_peer host password|ticket\n"
      "       zk_handshake_peer controller PORT password TEXT|ticket CASE\n",
      stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return usage();
  const std::string_view role = argv[1];
  asio::io_context context;
  int status = 2;
  auto finish = [&](std::exception_ptr e, int s) { status = e ? 3 : s; };
  if (role == "host") {
    const std::string_view mode = argv[2];
    if (mode != "password" && mode != "ticket") return usage();
    tcp::acceptor acceptor(context, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    print_line("port " + std::to_string(acceptor.local_endpoint().port()));
    asio::co_spawn(context, run_host(acceptor, mode == "ticket"), finish);
    context.run();
    return status;
  }
  if (role == "controller" && argc == 5) {
    const auto port = static_cast<unsigned short>(std::atoi(argv[2]));
    const std::string_view mode = argv[3];
    secure::ConnectCredential credential;
    if (mode == "password") {
      credential = secure::PasswordCredential{argv[4]};
    } else if (mode == "ticket") {
      auto t = ticket_for(argv[4]);
      if (!t) return usage();
      credential = secure::TicketCredential{std::move(*t)};
    } else {
      return usage();
    }
    asio::co_spawn(context, run_controller(port, std::move(credential)), finish);
    context.run();
    return status;
  }
  return usage();
}
