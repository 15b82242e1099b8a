// A loopback control service for the session bar's tests: it records every request line and
// answers each by its first word as the test scripts it, or holds the connection unanswered.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "zk/base/unique_fd.hpp"

namespace zorvik::gui::session_bar::testing {

class ScriptedControl {
 public:
  // The answer line for a request (without its line feed); none holds the connection open.
  using Answer = std::function<std::optional<std::string>(const std::string& line)>;

  ScriptedControl() : listener_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
    ::listen(listener_.get(), 64);
    socklen_t size = sizeof address;
    ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~ScriptedControl() {
    stop_ = true;
    thread_.join();
  }
  ScriptedControl(const ScriptedControl&) = delete;
  ScriptedControl& operator=(const ScriptedControl&) = delete;

  std::uint16_t port() const { return port_; }

  void on(std::string word, Answer answer) {
    std::lock_guard lock(mutex_);
    script_[std::move(word)] = std::move(answer);
  }
  void on(std::string word, std::string fixed) {
    on(std::move(word), [fixed](const std::string&) { return std::optional<std::string>(fixed); });
  }

  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  std::size_t count(const std::string& line) const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(std::count(lines_.begin(), lines_.end(), line));
  }
  // Waits up to 20 s of real time until `line` has come `times` times.
  bool wait_for(const std::string& line, std::size_t times = 1) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(20), [&] {
      return static_cast<std::size_t>(std::count(lines_.begin(), lines_.end(), line)) >= times;
    });
  }

 private:
  void serve() {
    while (!stop_) {
      pollfd ready{listener_.get(), POLLIN, 0};
      if (::poll(&ready, 1, 20) != 1) continue;
      zk::base::UniqueFd connection(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (!connection) continue;
      std::string line;
      char c = 0;
      while (::recv(connection.get(), &c, 1, 0) == 1 && c != '\n')
        line += c;
      Answer answer;
      {
        std::lock_guard lock(mutex_);
        auto found = script_.find(line.substr(0, line.find(' ')));
        if (found != script_.end()) answer = found->second;
      }
      std::optional<std::string> reply = answer ? answer(line) : std::optional<std::string>("");
      {
        std::lock_guard lock(mutex_);
        lines_.push_back(line);
        if (!reply) held_.push_back(std::move(connection));
      }
      changed_.notify_all();
      if (reply) {
        *reply += '\n';
        std::size_t sent = 0;
        while (sent < reply->size()) {
          const ssize_t n =
              ::send(connection.get(), reply->data() + sent, reply->size() - sent, MSG_NOSIGNAL);
          if (n <= 0) break;
          sent += static_cast<std::size_t>(n);
        }
      }
    }
  }

  zk::base::UniqueFd listener_;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::map<std::string, Answer> script_;
  std::vector<std::string> lines_;
  std::vector<zk::base::UniqueFd> held_;
  std::thread thread_;
};

}  // namespace zorvik::gui::session_bar::testing
