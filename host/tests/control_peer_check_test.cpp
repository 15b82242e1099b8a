// Who may use the control service: the owner of the peer's socket, found in the kernel's TCP
// table by the whole address pair. Fixture tables for every case; the real table and a real
// client of another user when the tests run as root.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include <fmt/format.h>

#include "control_test_support.hpp"
#include "log_capture.hpp"
#include "zk/testsupport/run_tool.hpp"
#include "zorvik/host/platform/memory_console.hpp"

namespace zorvik::host::control::testing {
namespace {

using asio::ip::make_address_v4;
using asio::ip::tcp;

constexpr std::string_view kHeader =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  "
    "timeout inode\n";

// One row as the kernel writes it: addresses as the native-order word of the network-order
// address, ports in hexadecimal.
std::string row(std::string_view local, std::uint16_t local_port, std::string_view remote,
                std::uint16_t remote_port, unsigned uid, unsigned long inode = 4711,
                std::string_view state = "01") {
  auto word = [](std::string_view address) {
    const auto bytes = make_address_v4(std::string(address)).to_bytes();
    return fmt::format("{:02X}{:02X}{:02X}{:02X}", bytes[3], bytes[2], bytes[1], bytes[0]);
  };
  return fmt::format(
      "   0: {}:{:04X} {}:{:04X} {} 00000000:00000000 00:00000000 00000000 {:5}        0 {} 1 "
      "0000000000000000 20 4 30 10 -1\n",
      word(local), local_port, word(remote), remote_port, state, uid, inode);
}

platform::MemoryConsole console(uid_t euid, std::optional<platform::ConsoleSession> active = {}) {
  platform::MemoryConsole c;
  c.euid = euid;
  c.seat.active = std::move(active);
  return c;
}

TEST(ControlPeerCheck, TheOwnerOfThePeersEndDecides) {
  const tcp::endpoint peer(make_address_v4("127.0.0.1"), 41394);
  constexpr std::uint16_t kListen = 21421;
  const platform::ConsoleSession person{"c2", 1000, "user", ":0"};
  const platform::ConsoleSession greeter{"c1", 120, "greeter", ":0"};
  const platform::ConsoleSession locked{"c3", 1000, "lock-screen", ":0"};
  struct Case {
    std::string_view what;
    std::optional<std::string> table;
    platform::MemoryConsole console;
    bool admitted;
  };
  const std::string mine = row("127.0.0.1", 41394, "127.0.0.1", kListen, 1000);
  const Case cases[] = {
      {"the same user", std::string(kHeader) + mine, console(1000), true},
      {"another user", std::string(kHeader) + row("127.0.0.1", 41394, "127.0.0.1", kListen, 1001),
       console(1000), false},
      {"root", std::string(kHeader) + row("127.0.0.1", 41394, "127.0.0.1", kListen, 0),
       console(1000), true},
      {"the console's person under a host running as root", std::string(kHeader) + mine,
       console(0, person), true},
      {"a host running as root, nobody at the console", std::string(kHeader) + mine, console(0),
       false},
      {"a host running as root, another person at the console",
       std::string(kHeader) + row("127.0.0.1", 41394, "127.0.0.1", kListen, 1001),
       console(0, person), false},
      {"a host running as root, the login screen's user",
       std::string(kHeader) + row("127.0.0.1", 41394, "127.0.0.1", kListen, 120),
       console(0, greeter), false},
      {"a host running as root, the console person's lock screen", std::string(kHeader) + mine,
       console(0, locked), true},
      {"the console's person counts only for a host running as root",
       std::string(kHeader) + row("127.0.0.1", 41394, "127.0.0.1", kListen, 1001),
       console(1000, platform::ConsoleSession{"c4", 1001, "user", ":0"}), false},
      {"the same ports from another loopback address",
       std::string(kHeader) + row("127.0.0.2", 41394, "127.0.0.1", kListen, 1000), console(1000),
       false},
      {"the same ports to another address",
       std::string(kHeader) + row("127.0.0.1", 41394, "127.0.0.5", kListen, 1000), console(1000),
       false},
      {"another user's row with the same ports comes first",
       std::string(kHeader) + row("127.0.0.9", 41394, "127.0.0.1", kListen, 1001) + mine,
       console(1000), true},
      {"a row of this user with the same ports elsewhere does not vouch for another's",
       std::string(kHeader) + row("127.0.0.9", 41394, "127.0.0.1", kListen, 1000) +
           row("127.0.0.1", 41394, "127.0.0.1", kListen, 1001),
       console(1000), false},
      {"only the listener's own end, owned by the host",
       std::string(kHeader) + row("127.0.0.1", kListen, "127.0.0.1", 41394, 1000), console(1000),
       false},
      {"a closed connection the kernel keeps, owned by nobody",
       std::string(kHeader) + row("127.0.0.1", 41394, "127.0.0.1", kListen, 0, 0, "06"),
       console(1000), false},
      {"not found", std::string(kHeader), console(1000), false},
      {"an empty table", std::string(), console(1000), false},
      {"rows that do not read", std::string(kHeader) + "garbage\n   0: 0100007F:A1B2\n\n",
       console(1000), false},
      {"the table cannot be read", std::nullopt, console(1000), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(control_peer_admitted(c.table, peer, kListen, c.console), c.admitted) << c.what;
  }
}

TEST(ControlPeerCheck, RowsAreMatchedByTheirWholeAddressPair) {
  const std::string table = std::string(kHeader) + row("127.0.0.1", 80, "127.0.0.1", 21421, 7) +
                            row("127.3.2.1", 65535, "127.0.0.1", 1, 8) + "no row\n" +
                            row("10.1.2.3", 443, "192.168.1.20", 51000, 9, 1);
  const auto owner = [&](std::string_view local, std::uint16_t lp, std::string_view remote,
                         std::uint16_t rp) {
    return tcp_socket_owner(table, tcp::endpoint(make_address_v4(std::string(local)), lp),
                            tcp::endpoint(make_address_v4(std::string(remote)), rp));
  };
  EXPECT_EQ(owner("127.0.0.1", 80, "127.0.0.1", 21421), 7u);
  EXPECT_EQ(owner("127.3.2.1", 65535, "127.0.0.1", 1), 8u);
  EXPECT_EQ(owner("10.1.2.3", 443, "192.168.1.20", 51000), 9u);
  EXPECT_EQ(owner("127.0.0.1", 80, "127.0.0.1", 21422), std::nullopt);
  EXPECT_EQ(owner("127.0.0.1", 21421, "127.0.0.1", 80), std::nullopt);
}

TEST(ControlPeerCheck, TheSystemsTableKnowsThisProcessesConnection) {
  AsyncRunner runner;
  auto [client, server] = runner.socket_pair();
  const tcp::endpoint peer = server.remote_endpoint();
  const std::uint16_t listen_port = server.local_endpoint().port();
  const auto table = read_tcp_table();
  ASSERT_TRUE(table);
  EXPECT_EQ(tcp_socket_owner(*table, peer, server.local_endpoint()), ::geteuid());
  EXPECT_TRUE(control_peer_is_local_user(peer, listen_port));
  // Another effective user sees the same owner and refuses it, unless that owner is root.
  EXPECT_EQ(control_peer_is_local_user(peer, listen_port, console(::geteuid() + 1)),
            ::geteuid() == 0);

  zk::testsupport::TempDir dir;
  EXPECT_EQ(read_tcp_table(dir.path() / "missing"), std::nullopt);
  EXPECT_EQ(read_tcp_table(dir.write("tcp", "some text")), "some text");
}

TEST(ControlPeerCheck, TheKernelFindsOneSocketByItsAddressPair) {
  AsyncRunner runner;
  auto [client, server] = runner.socket_pair();
  const tcp::endpoint peer = server.remote_endpoint();
  const tcp::endpoint local = server.local_endpoint();
  asio::ip::tcp::acceptor listener(runner.executor(), {asio::ip::address_v4::loopback(), 0});
  const tcp::endpoint listening = listener.local_endpoint();
  struct Case {
    std::string_view what;
    tcp::endpoint from, to;
    std::optional<uid_t> owner;
  };
  const Case cases[] = {
      {"the peer's end", peer, local, ::geteuid()},
      {"the accepting end", local, peer, ::geteuid()},
      {"another remote port", peer, tcp::endpoint(local.address(), local.port() + 1), std::nullopt},
      {"another local address", tcp::endpoint(make_address_v4("127.0.0.2"), peer.port()), local,
       std::nullopt},
      {"a listener is no connection", listening, tcp::endpoint(make_address_v4("0.0.0.0"), 0),
       std::nullopt},
      {"a listener's port with a peer's address pair",
       tcp::endpoint(listening.address(), listening.port()), peer, std::nullopt},
      {"IPv6 is not asked", tcp::endpoint(asio::ip::address_v6::loopback(), peer.port()), local,
       std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(tcp_socket_owner(c.from, c.to), c.owner) << c.what;
  EXPECT_EQ(accepting_socket_owner(local, peer), ::geteuid());
  EXPECT_EQ(accepting_socket_owner(listening, tcp::endpoint(make_address_v4("0.0.0.0"), 0)),
            std::nullopt);

  // A connection its listener has not yet accepted: no program holds that end, but the
  // listener's owner stands for it.
  tcp::socket waiting(runner.executor());
  waiting.connect(listening);
  const tcp::endpoint waiting_end = waiting.local_endpoint();
  EXPECT_EQ(tcp_socket_owner(waiting_end, listening), ::geteuid());
  EXPECT_EQ(tcp_socket_owner(listening, waiting_end), std::nullopt);
  EXPECT_EQ(accepting_socket_owner(listening, waiting_end), ::geteuid());
  EXPECT_TRUE(control_peer_is_local_user(peer, local.port()));
  // Once the peer has closed its end, the connection vouches for nobody.
  client.close();
  server.close();
  EXPECT_FALSE(control_peer_is_local_user(peer, local.port(), console(::geteuid() + 1)));
}

std::size_t open_descriptors() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
    ++n;
  return n;
}

// Resident memory of this process, in KiB.
std::size_t resident_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmRSS:")) return std::stoul(line.substr(6));
  }
  return 0;
}

// Another user floods the service while the person's own program keeps asking: a refused peer
// costs close to nothing and never delays an admitted one.
TEST(ControlPeerCheck, AFloodFromAnotherUserNeverDelaysThePersonsOwnProgram) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to add a Unix user for the flood";
  auto user = TestUser::create();
  ASSERT_TRUE(user) << "useradd failed";
  zk::testsupport::LogCapture log;
  const platform::MemoryConsole nobody_at_the_console = console(0);
  ControlHost h(control_config(), [&](const tcp::endpoint& peer, std::uint16_t port) {
    return control_peer_is_local_user(peer, port, nobody_at_the_console);
  });
  // 5,000 connections in 20 s, the last 200 of them held open.
  const std::string flood = fmt::format(
      "import socket, time, collections\n"
      "held = collections.deque()\n"
      "start = time.monotonic()\n"
      "for i in range(5000):\n"
      "    try:\n"
      "        s = socket.create_connection(('127.0.0.1', {}))\n"
      "        held.append(s)\n"
      "        if len(held) > 200: held.popleft().close()\n"
      "    except OSError:\n"
      "        pass\n"
      "    wait = start + (i + 1) * 0.004 - time.monotonic()\n"
      "    if wait > 0: time.sleep(wait)\n",
      h.port);
  const std::size_t descriptors = open_descriptors();
  const std::size_t memory = resident_kib();
  std::atomic<bool> flooding{true};
  std::size_t most_descriptors = descriptors;
  std::size_t most_memory = memory;
  std::thread flooder([&] {
    (void)zk::testsupport::run_tool(
        {"setpriv", fmt::format("--reuid={}", user->uid), fmt::format("--regid={}", user->gid),
         "--clear-groups", "/usr/bin/python3", "-I", "-c", flood},
        std::chrono::seconds(90));
    flooding = false;
  });
  std::vector<std::chrono::milliseconds> slow;
  std::size_t answered = 0;
  while (flooding) {
    const auto asked = std::chrono::steady_clock::now();
    const std::string answer = h.ask("status");
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - asked);
    EXPECT_TRUE(HostStatus::deserialize(answer)) << answer;
    ++answered;
    if (took > std::chrono::milliseconds(200)) slow.push_back(took);
    most_descriptors = std::max(most_descriptors, open_descriptors());
    most_memory = std::max(most_memory, resident_kib());
    std::this_thread::sleep_until(asked + std::chrono::milliseconds(100));
  }
  flooder.join();
  EXPECT_GE(answered, 100U);
  EXPECT_TRUE(slow.empty()) << slow.size() << " answers took longer than 200 ms, the first "
                            << slow.front().count() << " ms";
  // The checks waiting, and the few connections being closed, at most.
  EXPECT_LE(most_descriptors, descriptors + kChecksWaiting + 16);
  EXPECT_LE(most_memory, memory + 64 * 1024) << "KiB";
  const auto refusals = log.matching("refused ");
  EXPECT_GE(refusals.size(), 1U);
  EXPECT_LE(refusals.size(), 4U);
}

TEST(ControlPeerCheck, AProgramOfAnotherUserIsRefused) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "needs root to run a client as another user; the fixture tables cover it";
  }
  zk::testsupport::LogCapture log;
  const platform::MemoryConsole nobody_at_the_console = console(0);
  ControlHost h(control_config(), [&](const tcp::endpoint& peer, std::uint16_t port) {
    return control_peer_admitted(read_tcp_table(), peer, port, nobody_at_the_console);
  });
  const std::string script = fmt::format(
      "exec 3<>/dev/tcp/127.0.0.1/{}; printf 'bar\\n' >&3; "
      "if IFS= read -r line <&3; then printf 'LINE:%s' \"$line\"; else printf 'EOF:%s' "
      "\"$line\"; fi",
      h.port);

  const auto other = zk::testsupport::run_tool(
      {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "bash", "-c", script},
      std::chrono::seconds(30));
  ASSERT_TRUE(other.started);
  EXPECT_EQ(other.status, 0) << other.err;
  EXPECT_EQ(other.out, "EOF:");
  EXPECT_EQ(log.matching("not a program of the person at this computer").size(), 1u);
  EXPECT_FALSE(h.bar->alive);

  const auto same = zk::testsupport::run_tool({"bash", "-c", script}, std::chrono::seconds(30));
  ASSERT_TRUE(same.started);
  ASSERT_TRUE(same.out.starts_with("LINE:")) << same.out << same.err;
  EXPECT_TRUE(HostStatus::deserialize(same.out.substr(5)));
  EXPECT_TRUE(h.bar->alive);
  EXPECT_EQ(log.matching("not a program of the person at this computer").size(), 1u);
}

}  // namespace
}  // namespace zorvik::host::control::testing
