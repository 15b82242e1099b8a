// Waits for a condition another thread or process brings about, looking every few milliseconds.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace zk::testsupport {

// Whether `ready` came true within `limit`.
inline bool eventually(const std::function<bool()>& ready,
                       std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  const auto give_up = std::chrono::steady_clock::now() + limit;
  while (!ready()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace zk::testsupport
