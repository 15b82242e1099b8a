// A rolling flood of idle connections against a TCP port on loopback, as an attacker on the
// network would send it against a door: new connections at a steady rate from many source
// addresses in turn, each reading whatever the door sends and saying nothing until the door
// closes it. It runs on a thread of its own from construction until it is destroyed.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address_v4.hpp>

namespace zk::testsupport {

class ConnectionFlood {
 public:
  struct Options {
    std::uint16_t port = 0;
    // The source addresses, taken in turn (127.0.0.0/8 gives many on loopback).
    std::vector<boost::asio::ip::address_v4> from;
    // New connections a second, at most; a busy machine may make fewer.
    double per_second = 2000;
    // The flood's own connections open at once, at most: it waits for the door to close some.
    std::size_t open_at_most = 1000;
  };

  explicit ConnectionFlood(Options options);
  ~ConnectionFlood();
  ConnectionFlood(const ConnectionFlood&) = delete;
  ConnectionFlood& operator=(const ConnectionFlood&) = delete;

  // Connections made so far, and those of them the door has closed.
  std::uint64_t opened() const { return counts_->opened.load(); }
  std::uint64_t closed_by_door() const { return counts_->closed.load(); }
  // Blocks until the door has closed `count` connections in all, for at most `limit` (real time);
  // answers whether it has.
  bool wait_closed(std::uint64_t count, std::chrono::milliseconds limit) const;

  // `count` addresses 127.0.0.`first`, 127.0.0.`first + 1`, ... (continuing into 127.0.x.y).
  static std::vector<boost::asio::ip::address_v4> loopback_addresses(std::uint32_t first,
                                                                     std::uint32_t count);

 private:
  struct Counts {
    std::atomic<std::uint64_t> opened{0};
    std::atomic<std::uint64_t> closed{0};
    std::atomic<std::size_t> open_now{0};
  };

  Options options_;
  std::shared_ptr<Counts> counts_ = std::make_shared<Counts>();
  boost::asio::io_context io_;
  std::thread thread_;
};

}  // namespace zk::testsupport
