// A real host in the test's process, as the program starts it, sharing an Xvfb screen, taking
// direct connections and launching the program itself as its session bar.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "zorvik/host/bar/session_bar_link.hpp"
#include "zorvik/host/session/session_seams.hpp"
#include "zorvik/host/settings/settings_store.hpp"
#include "zorvik/host/start.hpp"

namespace zorvik::gui::testing {

inline std::uint16_t free_port() {
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor probe(
      io, boost::asio::ip::tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0));
  return probe.local_endpoint().port();
}

// The real runner, remembering how each bar it started ended and its process id.
class WatchedRunner final : public platform::CommandRunner {
 public:
  zk::Result<int> run(const std::vector<std::string>& argv) override { return system_.run(argv); }
  zk::Result<int> run_quiet(const std::vector<std::string>& argv,
                            const std::function<void(pid_t)>& started) override {
    auto ended = system_.run_quiet(argv, [&](pid_t pid) {
      pid_ = pid;
      if (started) started(pid);
    });
    std::lock_guard lock(mutex_);
    ended_.push_back(ended ? *ended : -1000);
    return ended;
  }
  zk::Status start(const platform::LaunchSpec& spec) override { return system_.start(spec); }
  std::optional<std::string> find_program(std::string_view name) const override {
    return system_.find_program(name);
  }

  std::vector<int> ended() const {
    std::lock_guard lock(mutex_);
    return ended_;
  }
  pid_t pid() const { return pid_; }

 private:
  platform::CommandRunner& system_ = platform::system_command_runner();
  mutable std::mutex mutex_;
  std::vector<int> ended_;
  std::atomic<pid_t> pid_{0};
};

// Kept for the life of the process: a launcher's thread holds its runner until the bar's process
// has ended, which may be after the test.
inline WatchedRunner* kept_runner() {
  static std::mutex mutex;
  static auto* kept = new std::vector<WatchedRunner*>;
  std::lock_guard lock(mutex);
  kept->push_back(new WatchedRunner);
  return kept->back();
}

// The host's link to its bar, counting what the bar said.
class CountedBar final : public host::SessionBar {
 public:
  explicit CountedBar(std::shared_ptr<host::SessionBar> inner) : inner_(std::move(inner)) {}
  void ensure_session_bar() override { inner_->ensure_session_bar(); }
  bool is_alive() const override { return inner_->is_alive(); }
  void touch() override {
    ++touches;
    inner_->touch();
  }
  void forget() override {
    ++farewells;
    inner_->forget();
  }
  std::atomic<int> touches{0};
  std::atomic<int> farewells{0};

 private:
  std::shared_ptr<host::SessionBar> inner_;
};

struct SharingHost {
  std::string display;
  std::filesystem::path data;
  std::uint16_t direct_port = 0;
  WatchedRunner* runner = nullptr;
  // Given the host's link to each bar it starts.
  std::function<void(std::shared_ptr<CountedBar>)> bar_started;
};

// The host with the default seams, but sharing `display` with the test as the person signed in
// there, and its bar the program under test. The bar inherits the test process's environment.
inline zk::Result<host::StartedHost> start_sharing_host(boost::asio::any_io_executor io,
                                                        boost::asio::any_io_executor pool,
                                                        const SharingHost& parts) {
  settings::Config config;
  config.device_name = "test-pc";
  config.keys = settings::DeviceKeys::generate();
  config.password_salt = "oKGio6SlpqeoqaqrrK2urw==";
  config.allow_direct = true;
  config.direct_port = parts.direct_port;
  config.lan_discovery = false;
  config.chat_history = false;
  auto store = settings::SettingsStore::adopt(parts.data, config);
  if (auto saved = store->save(); !saved) return zk::fail(std::move(saved.error()));

  host::HostSeams seams = host::default_host_seams();
  host::session::SessionSeams session = host::session::system_session_seams(parts.display);
  // Xvfb has nobody signed in at a seat: the person is the test.
  session.console_user_signed_in = [] { return true; };
  seams.run_session = host::session::session_runner(std::move(session));
  host::bar::LaunchParts launch = host::bar::LaunchParts::system();
  launch.runner = parts.runner;
  launch.executable = []() -> zk::Result<std::string> { return std::string(ZORVIK_BINARY); };
  seams.session_bar = [launch, started = parts.bar_started](std::optional<std::uint16_t> port,
                                                            std::shared_ptr<host::Clock> clock) {
    auto bar =
        std::make_shared<CountedBar>(host::bar::system_session_bar(port, std::move(clock), launch));
    if (started) started(bar);
    return bar;
  };
  return host::start(io, pool, std::move(store), seams);
}

}  // namespace zorvik::gui::testing
