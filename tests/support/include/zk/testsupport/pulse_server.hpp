// A private PulseAudio server for tests: one null sink (its monitor is the default source) and a
// native socket in a folder of its own, stopped by its pid.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "zk/base/error.hpp"

namespace zk::testsupport {

struct PulseServerOptions {
  std::string format = "s16le";  // as PulseAudio names sample formats
  std::uint32_t rate = 44100;
  std::uint16_t channels = 2;
  std::chrono::milliseconds start_timeout{10'000};
};

class PulseServer {
 public:
  // Fails when pulseaudio cannot be run or its socket does not answer in time. The server also
  // ends when the thread that started it ends.
  static Result<PulseServer> start(PulseServerOptions options = {});

  PulseServer(PulseServer&& other) noexcept;
  PulseServer& operator=(PulseServer&&) = delete;
  PulseServer(const PulseServer&) = delete;
  PulseServer& operator=(const PulseServer&) = delete;
  // Ends the server (SIGTERM, then SIGKILL after 5 s), reaps it and removes its folder.
  ~PulseServer();

  // "unix:/tmp/zk-pulse-XXXXXX/native", for PULSE_SERVER or a client's server name.
  const std::string& server() const { return server_; }
  pid_t pid() const { return pid_; }

 private:
  PulseServer(pid_t pid, std::string folder, std::string server)
      : pid_(pid), folder_(std::move(folder)), server_(std::move(server)) {}
  pid_t pid_ = -1;
  std::string folder_;
  std::string server_;
};

}  // namespace zk::testsupport
