// What every loopback test server does before its first connection: take up the certificate the
// test made, and listen.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>

namespace zk::testsupport::detail {

// No certificate file: the server speaks plain HTTP and WebSocket.
inline void use_server_certificate(std::optional<boost::asio::ssl::context>& tls,
                                   const std::string& certificate_file,
                                   const std::string& key_file) {
  if (certificate_file.empty()) return;
  tls.emplace(boost::asio::ssl::context::tls_server);
  tls->use_certificate_chain_file(certificate_file);
  tls->use_private_key_file(key_file, boost::asio::ssl::context::pem);
}

// Port 0 takes any free one. The address may be taken again at once, so that a server started
// anew on the port of one just gone finds it free.
inline void listen_on(boost::asio::ip::tcp::acceptor& acceptor,
                      const boost::asio::ip::address& address, std::uint16_t port) {
  const boost::asio::ip::tcp::endpoint endpoint(address, port);
  acceptor.open(endpoint.protocol());
  acceptor.set_option(boost::asio::ip::tcp::acceptor::reuse_address(true));
  acceptor.bind(endpoint);
  acceptor.listen();
}

}  // namespace zk::testsupport::detail
