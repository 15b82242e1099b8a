// A loopback stand-in for the network between two programs: it takes TCP connections on a port
// of 127.0.0.1 and carries each to a target port, byte for byte both ways, until the test makes
// it misbehave as a network does: stop delivering (every byte held, nothing closed), or reset
// every connection it carries.
#pragma once

#include <cstdint>
#include <memory>

namespace zk::testsupport {

class TcpForwarder {
 public:
  // Listens at once; connections it takes go to 127.0.0.1:`target`.
  explicit TcpForwarder(std::uint16_t target);
  ~TcpForwarder();
  TcpForwarder(const TcpForwarder&) = delete;
  TcpForwarder& operator=(const TcpForwarder&) = delete;

  std::uint16_t port() const;
  // Connections taken so far.
  int connections() const;
  // From now on nothing more is carried in either direction; the connections stay open.
  void stall();
  // Carries again.
  void resume();
  // Every connection taken so far ends with a reset (RST) on both sides, stalled or not.
  void reset_all();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace zk::testsupport
