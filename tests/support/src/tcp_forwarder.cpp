#include "zk/testsupport/tcp_forwarder.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace zk::testsupport {

namespace {

sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

// Sends the whole buffer; false when the peer has gone.
bool send_all(int fd, const char* data, std::size_t n) {
  while (n > 0) {
    const ssize_t sent = ::send(fd, data, n, MSG_NOSIGNAL);
    if (sent <= 0) return false;
    data += sent;
    n -= static_cast<std::size_t>(sent);
  }
  return true;
}

// Closes with a zero linger: the close is a reset.
void reset_close(int fd) {
  linger l{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
  ::close(fd);
}

}  // namespace

struct TcpForwarder::State {
  int listener = -1;
  std::uint16_t port = 0;
  std::uint16_t target = 0;
  std::atomic<bool> stopping{false};
  std::atomic<bool> stalled{false};
  std::atomic<int> taken{0};
  // Raised by each reset; a connection taken before the latest one ends with a reset.
  std::atomic<int> resets{0};
  std::mutex mutex;
  std::thread acceptor;
  std::vector<std::thread> threads;

  // One connection, its two sockets closed here when it ends.
  void carry(int a, int b, int resets_at_start) {
    char buffer[64 * 1024];
    bool open[2] = {true, true};
    bool reset = false;
    while (!stopping && (open[0] || open[1])) {
      if (resets.load() != resets_at_start) {
        reset = true;
        break;
      }
      // Stalled, nothing is read: what comes waits in the kernel.
      if (stalled) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        continue;
      }
      pollfd fds[2] = {{a, static_cast<short>(open[0] ? POLLIN : 0), 0},
                       {b, static_cast<short>(open[1] ? POLLIN : 0), 0}};
      if (::poll(fds, 2, 50) <= 0) continue;
      for (int i = 0; i < 2 && !reset; ++i) {
        if (!open[i] || (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
        const int from = i == 0 ? a : b, to = i == 0 ? b : a;
        const ssize_t n = ::recv(from, buffer, sizeof buffer, 0);
        if (n == 0) {
          // An orderly end goes on as one.
          ::shutdown(to, SHUT_WR);
          open[i] = false;
        } else if (n < 0 || !send_all(to, buffer, static_cast<std::size_t>(n))) {
          // A broken side breaks the other one too.
          reset = true;
        }
      }
      if (reset) break;
    }
    if (reset) {
      reset_close(a);
      reset_close(b);
    } else {
      ::close(a);
      ::close(b);
    }
  }

  void accept_loop() {
    while (!stopping) {
      pollfd p{listener, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      const int in = ::accept(listener, nullptr, nullptr);
      if (in < 0) continue;
      const int out = ::socket(AF_INET, SOCK_STREAM, 0);
      const sockaddr_in to = loopback(target);
      if (out < 0 || ::connect(out, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
        if (out >= 0) ::close(out);
        reset_close(in);
        continue;
      }
      ++taken;
      std::lock_guard lock(mutex);
      threads.emplace_back([this, in, out, at = resets.load()] { carry(in, out, at); });
    }
  }
};

TcpForwarder::TcpForwarder(std::uint16_t target) : state_(std::make_shared<State>()) {
  state_->target = target;
  state_->listener = ::socket(AF_INET, SOCK_STREAM, 0);
  const int on = 1;
  ::setsockopt(state_->listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in here = loopback(0);
  if (::bind(state_->listener, reinterpret_cast<sockaddr*>(&here), sizeof here) != 0 ||
      ::listen(state_->listener, 16) != 0)
    throw std::runtime_error("the forwarder cannot listen on 127.0.0.1");
  socklen_t len = sizeof here;
  ::getsockname(state_->listener, reinterpret_cast<sockaddr*>(&here), &len);
  state_->port = ntohs(here.sin_port);
  state_->acceptor = std::thread([s = state_.get()] { s->accept_loop(); });
}

TcpForwarder::~TcpForwarder() {
  state_->stopping = true;
  // No connection is taken once it has gone.
  state_->acceptor.join();
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(state_->mutex);
    threads = std::move(state_->threads);
  }
  for (auto& t : threads)
    t.join();
  ::close(state_->listener);
}

std::uint16_t TcpForwarder::port() const {
  return state_->port;
}

int TcpForwarder::connections() const {
  return state_->taken;
}

void TcpForwarder::stall() {
  state_->stalled = true;
}

void TcpForwarder::resume() {
  state_->stalled = false;
}

void TcpForwarder::reset_all() {
  ++state_->resets;
}

}  // namespace zk::testsupport
