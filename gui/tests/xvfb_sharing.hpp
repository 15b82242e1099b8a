// What the window tests on two Xvfb servers share: a host sharing one of them with its direct
// listener on loopback, waiting helpers and colour measures of captured screens.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/thread_pool.hpp>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "zk/media/screen_capturer.hpp"
#include "zk/testsupport/async_runner.hpp"
#include "zk/testsupport/eventually.hpp"
#include "zorvik/host/host.hpp"
#include "zorvik/host/seams.hpp"
#include "zorvik/host/session/session_seams.hpp"

namespace zorvik::gui::xvfb_testing {

using zk::testsupport::eventually;

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Rgb = std::array<int, 3>;

inline std::string slurp(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Polls `ready` every 50 ms for at most `limit`.
class NoBar final : public host::SessionBar {
 public:
  void ensure_session_bar() override {}
  bool is_alive() const override { return false; }
  void touch() override {}
  void forget() override {}
};

inline std::uint16_t free_port() {
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor probe(
      io, boost::asio::ip::tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0));
  return probe.local_endpoint().port();
}

// A host sharing one display, with its direct listener on loopback.
struct SharingHost {
  // `change` may set more of the host's settings, `change_seams` more of its sessions' seams.
  explicit SharingHost(const std::string& display,
                       const std::function<void(settings::Config&)>& change = {},
                       const std::function<void(host::session::SessionSeams&)>& change_seams = {}) {
    settings::Config config;
    config.device_name = "test-pc";
    config.keys = settings::DeviceKeys::generate();
    config.password_salt = "oKGio6SlpqeoqaqrrK2urw==";
    config.allow_direct = true;
    config.direct_port = port;
    config.lan_discovery = false;
    config.chat_history = false;
    if (change) change(config);
    host::Host::Parts parts;
    parts.executor = runner.executor();
    parts.blocking = pool.get_executor();
    parts.config = config;
    parts.bar = std::make_shared<NoBar>();
    parts.seams = host::default_host_seams();
    parts.seams.os_description = [] { return std::string("Linux (test)"); };
    host::session::SessionSeams seams = host::session::system_session_seams(display);
    // Xvfb has nobody signed in; the person is at A.
    seams.console_user_signed_in = [] { return true; };
    if (change_seams) change_seams(seams);
    parts.seams.run_session = host::session::session_runner(std::move(seams));
    auto [h, e] = host::Host::create(std::move(parts));
    host = std::move(h);
    events = std::make_unique<host::EventReceiver>(std::move(e));
    host->new_password();
    host->start_services();
  }
  ~SharingHost() {
    host->stop_sharing();
    (void)wait([&] { return host->status().sessions.empty(); });
  }
  // Waits until the session that came in with the one-time password `used` is gone and that
  // password replaced, which the host does just after the session leaves the list.
  bool wait_ended(const std::string& used) {
    return wait([&] {
      const auto status = host->status();
      return status.sessions.empty() && status.otp != used;
    });
  }
  // Reads the host's events while waiting, at most 30 s.
  bool wait(const std::function<bool()>& ready) {
    const auto give_up = std::chrono::steady_clock::now() + 30s;
    while (!ready()) {
      if (std::chrono::steady_clock::now() > give_up) return false;
      events->pop_wait_for(20ms);
    }
    return true;
  }

  zk::testsupport::AsyncRunner runner{3};
  boost::asio::thread_pool pool{2};
  const std::uint16_t port = free_port();
  std::shared_ptr<host::Host> host;
  std::unique_ptr<host::EventReceiver> events;
};

// The mean colour of a w x h region at (x, y).
inline Rgb mean(const zk::media::CapturedFrame& f, int x, int y, int w, int h) {
  std::array<long, 3> sum{};
  for (int j = y; j < y + h; ++j) {
    for (int i = x; i < x + w; ++i) {
      const std::uint8_t* p = &f.pixels[(static_cast<std::size_t>(j) * f.width + i) * 4];
      for (int c = 0; c < 3; ++c)
        sum[c] += p[c];
    }
  }
  const long n = static_cast<long>(w) * h;
  return {static_cast<int>(sum[0] / n), static_cast<int>(sum[1] / n), static_cast<int>(sum[2] / n)};
}

inline bool near(const Rgb& got, std::uint32_t want, int tolerance) {
  const Rgb w{static_cast<int>(want >> 16 & 0xFF), static_cast<int>(want >> 8 & 0xFF),
              static_cast<int>(want & 0xFF)};
  for (int c = 0; c < 3; ++c)
    if (std::abs(got[c] - w[c]) > tolerance) return false;
  return true;
}

}  // namespace zorvik::gui::xvfb_testing
