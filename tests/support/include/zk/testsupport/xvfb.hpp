// A private X server for tests: Xvfb on a display number it picks itself, stopped by its pid.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "zk/base/error.hpp"

namespace zk::testsupport {

struct XvfbOptions {
  std::string screen = "1920x1080x24";
  bool shared_memory = true;                     // false starts it with "-extension MIT-SHM"
  std::vector<std::string> disabled_extensions;  // each passed as "-extension NAME"
  std::chrono::milliseconds start_timeout{10'000};
};

class Xvfb {
 public:
  // Fails when Xvfb cannot be run or does not report its display in time. The server also ends
  // when the thread that started it ends, so a crashed test leaves no server behind.
  static Result<Xvfb> start(XvfbOptions options = {});

  Xvfb(Xvfb&& other) noexcept;
  Xvfb& operator=(Xvfb&&) = delete;
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;
  // Ends the server (SIGTERM, then SIGKILL after 5 s) and reaps it.
  ~Xvfb();

  // ":N", for xcb_connect or $DISPLAY.
  const std::string& display() const { return display_; }
  pid_t pid() const { return pid_; }

 private:
  Xvfb(pid_t pid, std::string display) : pid_(pid), display_(std::move(display)) {}
  pid_t pid_ = -1;
  std::string display_;
};

}  // namespace zk::testsupport
