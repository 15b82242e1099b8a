// Host start-up in a temporary data folder, and the network services starting, restarting and
// stopping.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <thread>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "../../net/tests/async_runner.hpp"
#include "host_test_support.hpp"
#include "log_capture.hpp"
#include "zorvik/host/session/leftover_files.hpp"
#include "zorvik/host/start.hpp"

namespace zorvik::host::testing {
namespace {

namespace fs = std::filesystem;
using asio::ip::tcp;
using namespace std::chrono_literals;

// What the services and start-up asked of the neighbours.
struct Record {
  std::mutex mutex;
  Journal calls;
  std::optional<std::uint16_t> bar_port;
  std::shared_ptr<Clock> bar_clock;
  std::optional<std::uint16_t> control_port;
  int announcements_alive = 0;
  int agents_running = 0;
  bool powertoys = false;
  bool lan_fails = false;

  void add(std::string call) { calls.add(std::move(call)); }
  std::vector<std::string> take() { return calls.take(); }
};

class Announcement final : public LanAnnouncement {
 public:
  explicit Announcement(std::shared_ptr<Record> r) : record_(std::move(r)) {
    std::lock_guard lock(record_->mutex);
    ++record_->announcements_alive;
  }
  ~Announcement() override {
    std::lock_guard lock(record_->mutex);
    --record_->announcements_alive;
  }

 private:
  std::shared_ptr<Record> record_;
};

HostSeams recorded_seams(std::shared_ptr<Record> record, std::shared_ptr<ManualClock> clock) {
  HostSeams seams = default_host_seams();
  seams.clock = clock;
  seams.os_description = [] { return std::string("Linux (test)"); };
  seams.powertoys_installed = [record] { return record->powertoys; };
  seams.session_bar = [record](std::optional<std::uint16_t> port,
                               std::shared_ptr<Clock> bar_clock) -> std::shared_ptr<SessionBar> {
    record->bar_port = port;
    record->bar_clock = std::move(bar_clock);
    return std::make_shared<RecordingBar>(std::make_shared<Journal>());
  };
  seams.control_service = [record](tcp::acceptor listener, HostSource) -> asio::awaitable<void> {
    record->control_port = listener.local_endpoint().port();
    record->add("control service");
    // Serves for the life of the process: here, until the runtime goes.
    auto [ec, socket] = co_await listener.async_accept(asio::as_tuple(asio::use_awaitable));
  };
  seams.run_agent = [record](settings::ServerLink link, std::shared_ptr<Host>,
                             StopReceiver stop) -> asio::awaitable<void> {
    record->add("agent for " + link.url);
    {
      std::lock_guard lock(record->mutex);
      ++record->agents_running;
    }
    co_await stop.changed();
    std::lock_guard lock(record->mutex);
    --record->agents_running;
  };
  seams.advertise_on_lan = [record](
                               std::string_view name,
                               std::uint16_t port) -> zk::Result<std::unique_ptr<LanAnnouncement>> {
    record->add(fmt::format("announce {} on {}", name, port));
    if (record->lan_fails) return zk::fail(zk::Error::from_text("no daemon"));
    return std::make_unique<Announcement>(record);
  };
  return seams;
}

std::uint16_t free_port() {
  asio::io_context io;
  tcp::acceptor probe(io, tcp::endpoint(asio::ip::address_v4::any(), 0));
  return probe.local_endpoint().port();
}

class HostStart : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = fs::temp_directory_path() /
             fmt::format("zorvik-host-start-{}-{}", ::getpid(),
                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder);
    fs::create_directories(folder);
  }
  void TearDown() override {
    started.reset();
    fs::remove_all(folder);
  }

  // Settings without a direct listener unless the test wants one.
  void write_settings(const std::function<void(settings::Config&)>& change = {}) {
    settings::Config config = test_config();
    if (change) change(config);
    ASSERT_TRUE(settings::Config::save(folder, config));
  }

  // Settings with a direct listener on a free port and the LAN switch on, then the start.
  Host& start_listening(std::uint16_t port, bool allow_direct = true) {
    write_settings([&](settings::Config& c) {
      c.allow_direct = allow_direct;
      c.lan_discovery = true;
      c.direct_port = port;
    });
    auto result = start();
    EXPECT_TRUE(result);
    started.emplace(std::move(*result));
    return *started->host;
  }

  zk::Result<StartedHost> start() {
    return host::start(runner.executor(), pool.get_executor(), folder,
                       recorded_seams(record, clock));
  }

  template <class F>
  bool wait_until(F ready) {
    const auto give_up = std::chrono::steady_clock::now() + 20s;
    while (!ready()) {
      if (std::chrono::steady_clock::now() > give_up) return false;
      if (started) {
        started->events.pop_wait_for(20ms);
      } else {
        std::this_thread::sleep_for(1ms);
      }
    }
    return true;
  }

  fs::path folder;
  std::shared_ptr<Record> record = std::make_shared<Record>();
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  // The runtime outlives the blocking pool, as in the program: a coroutine left waiting on the
  // pool holds work on the runtime.
  zk::net::testing::AsyncRunner runner{2};
  asio::thread_pool pool{1};
  std::optional<StartedHost> started;
};

TEST_F(HostStart, FreshSettingsAreMadeAndThePasswordIsOfferedBeforeAnything) {
  auto result = start();
  ASSERT_TRUE(result) << result.error().chained_text();
  started.emplace(std::move(*result));
  Host& host = *started->host;
  EXPECT_TRUE(fs::exists(folder / "config.json"));
  const HostStatus status = host.status();
  ASSERT_EQ(status.otp.size(), 9U);
  auto config = host.host_config(std::nullopt, true);
  ASSERT_TRUE(config);
  auto key = zk::net::password_key(status.otp, host.config().password_salt_bytes());
  EXPECT_TRUE(std::ranges::equal(config->slot_keys[0].span(), key->span()));
  EXPECT_EQ(status.device_name, host.config().device_name);
  EXPECT_EQ(status.server_state, "disabled");
  ASSERT_TRUE(wait_until([&] { return record->control_port.has_value(); }));
  EXPECT_EQ(host.control_port(), record->control_port);
  EXPECT_EQ(record->bar_port, record->control_port);
  // The bar's instants come from the host's own clock, so tests can drive them.
  EXPECT_EQ(record->bar_clock, clock);
  EXPECT_EQ(host.data_folder(), folder);
}

TEST_F(HostStart, BrokenSettingsStopTheStartAndCloseTheControlListener) {
  std::ofstream(folder / "config.json") << "{ not json";
  auto result = start();
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().chained_text().starts_with("parse ")) << result.error().chained_text();
  EXPECT_EQ(record->control_port, std::nullopt);
  EXPECT_TRUE(record->take().empty());
  // The file is left as it was.
  std::ifstream in(folder / "config.json");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "{ not json");
}

TEST_F(HostStart, WhatAHostKilledWhileReceivingLeftIsRemovedAtStart) {
  platform_test::LogCapture log;
  write_settings();
  // A file half received when the host before was killed: its temporary and its record remain,
  // nobody holds it any more.
  const fs::path downloads = folder / "Downloads";
  auto file = session::create_download(downloads, "report.pdf");
  ASSERT_TRUE(file);
  ASSERT_TRUE(session::note_receiving(folder / session::kReceivingRecords, *file));
  const fs::path temporary = file->temporary;
  file->fd.reset();
  ASSERT_TRUE(fs::exists(temporary));
  auto result = start();
  ASSERT_TRUE(result) << result.error().chained_text();
  started.emplace(std::move(*result));
  EXPECT_FALSE(fs::exists(temporary));
  EXPECT_TRUE(fs::is_empty(folder / session::kReceivingRecords));
  EXPECT_EQ(log.matching("removed 1 files left half-received when the host last stopped").size(),
            1U);
}

TEST_F(HostStart, PowerToysIsLoggedOnce) {
  write_settings();
  for (bool installed : {false, true}) {
    SCOPED_TRACE(installed);
    platform_test::LogCapture log;
    record->powertoys = installed;
    auto result = start();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->host->powertoys(), installed);
    EXPECT_EQ(log.matching("PowerToys is installed: remote keys skip its remaps unless set "
                           "otherwise")
                  .size(),
              installed ? 1U : 0U);
  }
}

TEST_F(HostStart, ServicesFollowTheSettings) {
  const std::uint16_t port = free_port();
  Host& host = start_listening(port, false);
  ASSERT_TRUE(wait_until([&] { return record->control_port.has_value(); }));
  // No direct listener: no announcement either, whatever the switch says.
  EXPECT_EQ(record->take(), std::vector<std::string>{"control service"});
  EXPECT_EQ(host.status().direct_port, std::nullopt);

  EXPECT_TRUE(host.settings().update([&](settings::Config& c) {
    c.allow_direct = true;
    c.server = enrolled_link({});
    c.unattended_key = "x";
  }));
  host.start_services();
  HostStatus status = host.status();
  EXPECT_EQ(status.server_state, "connecting");
  EXPECT_EQ(status.numeric_id, "123456789");
  EXPECT_EQ(status.server_url, "https://zorvik.example.org");
  EXPECT_TRUE(status.unattended);
  ASSERT_TRUE(wait_until([&] { return host.status().direct_port == port; }));
  ASSERT_TRUE(wait_until([&] { return record->announcements_alive == 1; }));
  const auto calls = record->take();
  EXPECT_NE(std::ranges::find(calls, "agent for https://zorvik.example.org"), calls.end());
  EXPECT_NE(std::ranges::find(calls, fmt::format("announce test-pc on {}", port)), calls.end());

  // A restart: the old set ends, the port passes to the new listener, one announcement runs.
  host.start_services();
  ASSERT_TRUE(wait_until([&] {
    if (clock->sleepers() > 0) clock->advance(250ms);
    return host.status().direct_port == port && record->announcements_alive == 1 &&
           record->agents_running == 1;
  }));
  EXPECT_EQ(record->take().size(), 2U);

  host.stop_sharing();
  ASSERT_TRUE(
      wait_until([&] { return record->announcements_alive == 0 && record->agents_running == 0; }));
  const auto control_port = host.control_port();
  // Stopped and started again: everything runs from the settings of now, the control port
  // stays.
  EXPECT_TRUE(host.settings().update([&](settings::Config& c) { c.server.reset(); }));
  host.start_services();
  EXPECT_EQ(host.status().server_state, "disabled");
  EXPECT_EQ(host.status().numeric_id, std::nullopt);
  ASSERT_TRUE(wait_until([&] {
    if (clock->sleepers() > 0) clock->advance(250ms);
    return host.status().direct_port == port && record->announcements_alive == 1;
  }));
  EXPECT_EQ(host.control_port(), control_port);
  EXPECT_EQ(record->agents_running, 0);
}

TEST_F(HostStart, AFailedAnnouncementIsReportedAndTheServicesGoOn) {
  const std::uint16_t port = free_port();
  record->lan_fails = true;
  platform_test::LogCapture log;
  start_listening(port);
  ASSERT_TRUE(
      wait_until([&] { return !log.matching("LAN discovery disabled: no daemon").empty(); }));
  ASSERT_TRUE(wait_until([&] { return started->host->status().direct_port == port; }));
}

TEST_F(HostStart, StartsAtOnceLeaveOneConsistentSet) {
  const std::uint16_t port = free_port();
  Host& host = start_listening(port);
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 5; ++i)
        host.start_services();
    });
  }
  for (auto& t : threads)
    t.join();
  // Whatever the order, the status ends showing what runs: one listener on the port, no error
  // left behind by a listener that was stopped.
  ASSERT_TRUE(wait_until([&] {
    if (clock->sleepers() > 0) clock->advance(250ms);
    const HostStatus s = host.status();
    return s.direct_port == port && record->announcements_alive == 1;
  }));
  EXPECT_EQ(host.status().direct_error, std::nullopt);
}

// One status line from the control listener on `port`, or nothing when the connection is
// closed unanswered.
std::optional<HostStatus> status_from(std::uint16_t port) {
  asio::io_context io;
  tcp::socket socket(io);
  boost::system::error_code ec;
  socket.connect(tcp::endpoint(asio::ip::address_v4::loopback(), port), ec);
  if (ec) return std::nullopt;
  asio::write(socket, asio::buffer(std::string_view("status\n")), ec);
  if (ec) return std::nullopt;
  std::string line;
  asio::read_until(socket, asio::dynamic_buffer(line), '\n', ec);
  if (ec) return std::nullopt;
  line.pop_back();
  auto status = HostStatus::deserialize(line);
  if (!status) return std::nullopt;
  return *status;
}

TEST_F(HostStart, HostsStartedOnTheProgramsListenerAreServedOnItsOnePortOneAfterTheOther) {
  write_settings();
  auto listener = std::make_shared<control::Listener>(runner.executor());
  ASSERT_TRUE(listener->port());
  HostSeams seams = recorded_seams(record, clock);
  seams.control_service = default_host_seams().control_service;
  for (int share = 0; share < 4; ++share) {
    SCOPED_TRACE(share);
    auto result = host::start(runner.executor(), pool.get_executor(), folder, seams, listener);
    ASSERT_TRUE(result) << result.error().chained_text();
    std::shared_ptr<Host> host = std::move(result->host);
    EXPECT_EQ(host->control_port(), listener->port());
    EXPECT_EQ(record->bar_port, listener->port());
    EXPECT_EQ(listener->current(), host);
    // The host sharing now answers, with its own password.
    const auto status = status_from(*listener->port());
    ASSERT_TRUE(status);
    EXPECT_EQ(status->otp, host->status().otp);
    host->stop_sharing();
    const std::weak_ptr<Host> gone = host;
    host.reset();
    ASSERT_TRUE(wait_until([&] { return gone.expired(); }));
    // Between shares nobody answers.
    EXPECT_FALSE(status_from(*listener->port()));
  }
}

}  // namespace
}  // namespace zorvik::host::testing
