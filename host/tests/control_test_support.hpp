// A real host on a small runtime with its loopback control service on a free port, for the
// control service's, commands' and client's tests: the client pointed at it, recording
// neighbours, a server-joining stand-in the test answers, and a blocking socket client for the
// line protocol itself.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <condition_variable>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/thread_pool.hpp>

#include "../../net/tests/async_runner.hpp"
#include "host_test_support.hpp"
#include "zk/base/unique_fd.hpp"
#include "zk/testsupport/run_tool.hpp"
#include "zk/testsupport/temp_dir.hpp"
#include "zorvik/host/control/client.hpp"
#include "zorvik/host/control/enrolment.hpp"
#include "zorvik/host/control/peer_check.hpp"
#include "zorvik/host/control/service.hpp"

namespace zorvik::host::control::testing {

using namespace zorvik::host::testing;
using zk::net::testing::AsyncRunner;

// The server calls behind "enroll", "register" and "add-to-account" as the test sets them. A
// held call waits until the test lets it go.
class FakeEnrolment final : public Enrolment {
 public:
  void answer(settings::ServerLink link) {
    std::lock_guard lock(mutex_);
    link_ = std::move(link);
  }
  // The next calls fail with `text`, put in `context` when one is given.
  void refuse(std::string text, std::optional<std::string> context = std::nullopt) {
    std::lock_guard lock(mutex_);
    link_.reset();
    error_ = std::move(text);
    context_ = std::move(context);
  }
  // The next call waits for `release`.
  void hold() {
    std::lock_guard lock(mutex_);
    held_ = true;
  }
  void release() { gate_.notify(); }
  // Blocks until `count` calls were made, for at most 20 s.
  bool wait_for_calls(std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(20),
                             [&] { return calls_.size() >= count; });
  }
  std::vector<std::string> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }

  // Each text is made before the first suspension: g++ 12 mishandles temporaries of a
  // conditional inside a co_await expression.
  asio::awaitable<zk::Result<settings::ServerLink>> enroll(settings::Config current,
                                                           std::string blob) override {
    std::string what = fmt::format("enroll {} as {}", blob, current.device_name);
    co_return co_await call(std::move(what));
  }
  asio::awaitable<zk::Result<settings::ServerLink>> register_adhoc(settings::Config current,
                                                                   std::string server) override {
    std::string what = fmt::format("register {} as {}", server, current.device_name);
    co_return co_await call(std::move(what));
  }
  asio::awaitable<zk::Result<settings::ServerLink>> add_this_device(
      settings::Config current, settings::Account account,
      std::optional<std::int64_t> group_id) override {
    const std::string group = group_id ? std::to_string(*group_id) : std::string("-");
    std::string what = fmt::format("add {} {} group {} as {}", account.server_url, account.token,
                                   group, current.device_name);
    co_return co_await call(std::move(what));
  }

 private:
  asio::awaitable<zk::Result<settings::ServerLink>> call(std::string what) {
    bool held = false;
    {
      std::lock_guard lock(mutex_);
      calls_.push_back(std::move(what));
      held = std::exchange(held_, false);
    }
    changed_.notify_all();
    if (held) co_await gate_.wait();
    std::lock_guard lock(mutex_);
    if (link_) co_return *link_;
    zk::Error error = zk::Error::from_text(error_);
    if (context_) error = std::move(error).context(*context_);
    co_return zk::fail(std::move(error));
  }

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> calls_;
  std::optional<settings::ServerLink> link_;
  std::string error_ = "no server here";
  std::optional<std::string> context_;
  bool held_ = false;
  zk::base::Notifier gate_;
};

inline settings::ServerLink adhoc_link(std::string url = "https://relay.example.org") {
  settings::ServerLink link;
  link.url = std::move(url);
  link.server_key = "c2VydmVy";
  link.device_id = "dev-2";
  link.numeric_id = "22A44B32X60Z";
  link.enrolled = false;
  return link;
}

// A blocking loopback client that writes raw bytes and reads what comes back. Its reads give up
// after 20 s, which only a broken service ever makes them wait.
class RawClient {
 public:
  explicit RawClient(std::uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    timeval limit{20, 0};
    ::setsockopt(fd_.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ =
        ::connect(fd_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  }
  bool connected() const { return connected_; }

  // False when the service closed the connection before taking everything.
  bool send(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::send(fd_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
  void end_writing() { ::shutdown(fd_.get(), SHUT_WR); }

  // The next line without its line feed; none at the end of the stream (or a reset).
  std::optional<std::string> line() {
    for (;;) {
      if (const std::size_t lf = pending_.find('\n'); lf != std::string::npos) {
        std::string out = pending_.substr(0, lf);
        pending_.erase(0, lf + 1);
        return out;
      }
      if (!fill()) return std::nullopt;
    }
  }
  // Whether the service ended the stream (rather than the read giving up); what came before the
  // end is dropped.
  bool ended() {
    char chunk[65536];
    for (;;) {
      const ssize_t n = ::recv(fd_.get(), chunk, sizeof chunk, 0);
      if (n == 0) return true;
      if (n < 0) return false;
    }
  }
  // Everything up to the end of the stream.
  std::string rest() {
    while (fill()) {
    }
    return std::exchange(pending_, {});
  }

 private:
  bool fill() {
    char chunk[65536];
    const ssize_t n = ::recv(fd_.get(), chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    pending_.append(chunk, static_cast<std::size_t>(n));
    return true;
  }

  zk::base::UniqueFd fd_;
  bool connected_ = false;
  std::string pending_;
};

// A Unix user made for the test and removed when it goes, whatever the test's outcome.
class TestUser {
 public:
  static std::optional<TestUser> create() {
    const std::string name = fmt::format("zktest{}", ::getpid());
    const auto made = zk::testsupport::run_tool(
        {"useradd", "--system", "--no-create-home", "--shell", "/usr/sbin/nologin", name});
    if (!made.started || made.status != 0) return std::nullopt;
    TestUser user(name);
    const passwd* entry = ::getpwnam(name.c_str());
    if (entry == nullptr) return std::nullopt;
    user.uid = entry->pw_uid;
    user.gid = entry->pw_gid;
    return user;
  }
  TestUser(TestUser&& other) noexcept
      : name(std::exchange(other.name, {})), uid(other.uid), gid(other.gid) {}
  TestUser& operator=(TestUser&&) = delete;
  ~TestUser() {
    if (!name.empty()) (void)zk::testsupport::run_tool({"userdel", name});
  }

  std::string name;
  uid_t uid = 0;
  gid_t gid = 0;

 private:
  explicit TestUser(std::string n) : name(std::move(n)) {}
};

// The settings of the host under test: no direct listener, an unattended password unset.
inline settings::Config control_config() {
  settings::Config config = test_config();
  config.direct_port = 21420;
  return config;
}

// The host, its runtime and its control service. The client of this process points at it.
class ControlHost {
 public:
  explicit ControlHost(settings::Config config = control_config(), PeerCheck check = {},
                       bool powertoys = false)
      : journal(std::make_shared<Journal>()),
        clock(std::make_shared<ManualClock>()),
        bar(std::make_shared<RecordingBar>(journal)),
        enrolment(std::make_shared<FakeEnrolment>()) {
    EXPECT_TRUE(settings::Config::save(folder.path(), config));
    Host::Parts parts;
    parts.executor = runner.executor();
    parts.blocking = blocking.get_executor();
    parts.data_folder = folder.path();
    parts.config = std::move(config);
    parts.bar = bar;
    parts.powertoys = powertoys;
    parts.seams = default_host_seams();
    parts.seams.clock = clock;
    parts.seams.session_logs = std::make_shared<RecordingLogs>(journal);
    parts.seams.os_description = [] { return std::string("Linux (test)"); };
    parts.seams.chat_store = [journal = journal, pictures = folder.path() / "pictures",
                              fail = std::make_shared<std::atomic<bool>>(false)](
                                 const std::optional<std::filesystem::path>&,
                                 std::string_view peer) -> std::unique_ptr<ChatStore> {
      return std::make_unique<RecordingChatStore>(journal, pictures, fail, std::string(peer));
    };
    parts.seams.run_agent = [journal = journal](settings::ServerLink link, std::shared_ptr<Host>,
                                                StopReceiver stop) -> asio::awaitable<void> {
      journal->add("agent for " + link.url);
      while (co_await stop.changed()) {
        if (stop.is_set()) break;
      }
    };
    auto [h, e] = Host::create(std::move(parts));
    host = std::move(h);
    events = std::make_unique<EventReceiver>(std::move(e));

    ServiceParts service;
    service.enrolment = enrolment;
    service.peer_is_local_user =
        check ? std::move(check)
              : [](const asio::ip::tcp::endpoint& peer, std::uint16_t listen_port) {
                  return control_peer_is_local_user(peer, listen_port);
                };
    asio::ip::tcp::acceptor listener(runner.executor(),
                                     {asio::ip::address_v4::loopback(), std::uint16_t{0}});
    port = listener.local_endpoint().port();
    set_control_port(port);
    asio::co_spawn(runner.executor(),
                   listen(
                       std::move(listener), [host = host] { return host; },
                       std::make_shared<const ServiceParts>(std::move(service))),
                   asio::detached);
  }

  // The answer line to `line` through the control client, or "error: " and its text.
  std::string ask(std::string line) {
    auto answer = runner.run(exchange(std::move(line)));
    return answer ? *answer : "error: " + answer.error().chained_text();
  }
  Reply command(std::string word, std::optional<std::string> argument = std::nullopt) {
    auto reply = runner.run(control::command(std::move(word), std::move(argument)));
    EXPECT_TRUE(reply) << reply.error().chained_text();
    return reply ? *reply : Reply{};
  }
  HostStatus status(std::string line) {
    auto got = runner.run(request(std::move(line)));
    EXPECT_TRUE(got) << got.error().chained_text();
    return got ? *got : HostStatus{};
  }

  TestSession& add(std::string name, zk::proto::AccessLevel level, std::uint16_t protocol = 18) {
    TestSession& s = sessions[name];
    s = register_test_session(*host, std::move(name), level, protocol);
    return s;
  }

  // config.json as it is on disk now.
  settings::Config saved() const {
    std::ifstream in(folder.path() / "config.json", std::ios::binary);
    const std::string text(std::istreambuf_iterator<char>(in), {});
    auto config = settings::Config::deserialize(text);
    EXPECT_TRUE(config) << config.error().chained_text();
    return config ? *config : settings::Config{};
  }
  // How often the network services started with a server link.
  std::size_t agents_started() const {
    std::size_t count = 0;
    for (const auto& line : journal->lines())
      count += line.starts_with("agent for ") ? 1 : 0;
    return count;
  }

  zk::testsupport::TempDir folder;
  // The runtime outlives the blocking pool, as in the program.
  AsyncRunner runner;
  asio::thread_pool blocking{1};
  std::shared_ptr<Journal> journal;
  std::shared_ptr<ManualClock> clock;
  std::shared_ptr<RecordingBar> bar;
  std::shared_ptr<FakeEnrolment> enrolment;
  std::shared_ptr<Host> host;
  std::unique_ptr<EventReceiver> events;
  std::map<std::string, TestSession> sessions;
  std::uint16_t port = 0;
};

}  // namespace zorvik::host::control::testing
