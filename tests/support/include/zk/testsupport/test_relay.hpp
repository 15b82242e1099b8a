// A loopback WebSocket relay for tests, over "ws" or "wss" with a certificate the test makes.
// Two clients that open the same path are paired (or, when asked, the "/host" and "/controller"
// paths of one session): binary and text messages, pings and pongs pass between them in order;
// what the first sends before the second comes is held for it; when one side closes or goes away
// the other is closed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zk::testsupport {

class TestRelay {
 public:
  struct Options {
    // PEM files of the server certificate and its key; empty for plain "ws".
    std::string certificate_file;
    std::string key_file;
    // Listens on [::1] instead of 127.0.0.1.
    bool ipv6 = false;
    // "{p}/host" and "{p}/controller" meet in one room, as a session's two sides do.
    bool pair_sides = false;
  };

  explicit TestRelay(Options options);
  TestRelay(const TestRelay&) = delete;
  TestRelay& operator=(const TestRelay&) = delete;
  ~TestRelay();

  std::uint16_t port() const;
  // "ws://127.0.0.1:PORT" + path (or "wss://", "[::1]").
  std::string url(std::string_view path) const;

  // Every opening request received so far, byte for byte up to and including the blank line.
  std::vector<std::string> requests() const;
  // The payloads of every pong frame the clients sent.
  std::vector<std::string> pongs() const;
  // How many clients opened `path` so far.
  std::size_t arrivals(std::string_view path) const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace zk::testsupport
