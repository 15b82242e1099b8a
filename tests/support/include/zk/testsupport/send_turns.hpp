// Turns on a channel's sender for the tasks of a test controller or a benchmark. A sender serves
// one task at a time (one chunk buffer, nonces in the order written): two sends at once would mix
// their bytes on the wire and break the peer's decryption.
#pragma once

#include <cstdint>
#include <span>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "zk/net/secure_channel.hpp"

namespace zk::testsupport {

class SendTurns {
 public:
  explicit SendTurns(const boost::asio::any_io_executor& executor) : turn_(executor, 1) {}

  // Sends `bytes` once no other task is sending.
  boost::asio::awaitable<Status> send(net::SecureSender& sender,
                                      std::span<const std::uint8_t> bytes) {
    co_await take();
    Status sent = co_await sender.send_bytes(bytes);
    give_back();
    co_return sent;
  }
  // Ends the sending direction once no other task is sending.
  boost::asio::awaitable<void> shutdown(net::SecureSender& sender) {
    co_await take();
    co_await sender.shutdown();
    give_back();
  }

 private:
  // The channel holds one value: whoever placed it has the turn.
  boost::asio::awaitable<void> take() {
    co_await turn_.async_send(boost::system::error_code{}, boost::asio::use_awaitable);
  }
  void give_back() {
    (void)turn_.try_receive([](boost::system::error_code) {});
  }

  boost::asio::experimental::concurrent_channel<void(boost::system::error_code)> turn_;
};

}  // namespace zk::testsupport
