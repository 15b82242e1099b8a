#include "zorvik/host/diag/discovery.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <cctype>
#include <sstream>
#include <thread>

#include "mdns_daemons.hpp"
#include "platform_test_files.hpp"
#include "zk/base/unique_fd.hpp"

namespace zorvik::diag {
namespace {

using platform_test::MdnsDaemons;
using platform_test::TempDir;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// One resolved service as `avahi-browse -p` prints it.
struct Browsed {
  std::string interface;
  std::string instance;
  std::string host;
  std::string address;
  std::string port;
  std::string txt;
};

// avahi-browse writes a byte it escapes as "\" and three decimal digits.
std::string unescape(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 3 < text.size() &&
        std::isdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isdigit(static_cast<unsigned char>(text[i + 2])) &&
        std::isdigit(static_cast<unsigned char>(text[i + 3]))) {
      out.push_back(static_cast<char>(std::stoi(std::string(text.substr(i + 1, 3)))));
      i += 3;
    } else if (text[i] == '\\' && i + 1 < text.size()) {
      out.push_back(text[++i]);
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

std::vector<Browsed> browse() {
  auto out = platform_test::capture_output({"avahi-browse", "-rtp", "_zorvik._tcp"},
                                           std::chrono::seconds(20));
  EXPECT_TRUE(out) << out.error().chained_text();
  std::vector<Browsed> found;
  if (!out) return found;
  std::istringstream lines(*out);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.starts_with("=;")) continue;
    std::vector<std::string> fields;
    std::size_t from = 0;
    for (int i = 0; i < 9; ++i) {
      const auto semi = line.find(';', from);
      fields.push_back(line.substr(from, semi - from));
      from = semi + 1;
    }
    found.push_back({fields[1], unescape(fields[3]), fields[6], fields[7], fields[8],
                     unescape(line.substr(from))});
  }
  return found;
}

// Browsing until the expected number of our services resolve; the daemon announces new records
// after probing, which takes a moment.
std::vector<Browsed> browse_until(std::size_t count) {
  std::vector<Browsed> found;
  // A loaded machine's daemon may take many seconds; only a lost announcement takes this long.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (;;) {
    found = browse();
    if (found.size() >= count || std::chrono::steady_clock::now() > give_up) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  return found;
}

// The TXT strings of `instance` as the daemon answers a unicast query on loopback, in wire order.
std::vector<std::string> query_txt(const std::string& instance) {
  std::vector<std::uint8_t> query = {0x12, 0x34, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0};
  auto add_label = [&](std::string_view label) {
    query.push_back(static_cast<std::uint8_t>(label.size()));
    query.insert(query.end(), label.begin(), label.end());
  };
  add_label(instance);
  for (auto label : {"_zorvik", "_tcp", "local"})
    add_label(label);
  query.insert(query.end(), {0, 0, 16, 0, 1});

  zk::base::UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  timeval limit{3, 0};
  ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(5353);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::sendto(fd.get(), query.data(), query.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  std::array<std::uint8_t, 4096> answer{};
  const ssize_t n = ::recv(fd.get(), answer.data(), answer.size(), 0);
  if (n <= 0) return {};
  const std::span<const std::uint8_t> reply(answer.data(), static_cast<std::size_t>(n));

  // Header, then the question as sent, then the answer's name, fixed fields and data.
  std::size_t at = query.size();
  auto skip_name = [&] {
    while (at < reply.size() && reply[at] != 0) {
      if ((reply[at] & 0xC0) == 0xC0) {
        at += 1;
        break;
      }
      at += reply[at] + 1u;
    }
    at += 1;
  };
  skip_name();
  at += 8;
  if (at + 2 > reply.size()) return {};
  const std::size_t length = (reply[at] << 8) | reply[at + 1];
  at += 2;
  std::vector<std::string> strings;
  const std::size_t end = std::min(reply.size(), at + length);
  while (at < end) {
    const std::size_t size = reply[at++];
    strings.emplace_back(reinterpret_cast<const char*>(reply.data() + at),
                         std::min(size, end - at));
    at += size;
  }
  return strings;
}

TEST(LanAnnouncement, BrowsersFindTheServiceOnLoopback) {
  TempDir dir;
  auto daemons = MdnsDaemons::start(dir.path());
  if (!daemons) GTEST_SKIP() << "no mDNS daemons for this test: " << daemons.error().chained_text();

  auto first = advertise_on_lan("Zoë's PC", 21500, "Linux 6.1.0");
  ASSERT_TRUE(first) << first.error().chained_text();
  auto second = advertise_on_lan("Zoë's PC", 21500, "Linux 6.1.0");
  ASSERT_TRUE(second) << second.error().chained_text();

  const std::string a = first->service().instance;
  const std::string b = second->service().instance;
  EXPECT_THAT(a, StartsWith("Zoë's PC "));
  EXPECT_EQ(a.size(), std::string_view("Zoë's PC ").size() + 4);
  EXPECT_NE(a, b) << "each start draws its own suffix";

  const auto found = browse_until(2);
  std::vector<std::string> instances;
  for (const auto& s : found)
    instances.push_back(s.instance);
  EXPECT_THAT(instances, Contains(a));
  EXPECT_THAT(instances, Contains(b));
  for (const auto& s : found) {
    SCOPED_TRACE(s.instance);
    EXPECT_EQ(s.interface, "lo") << "mDNS stays on the loopback interface";
    EXPECT_EQ(s.host, lan_host_label(local_host_name()) + ".local");
    EXPECT_EQ(s.address, "127.0.0.1");
    EXPECT_EQ(s.port, "21500");
    EXPECT_THAT(s.txt, HasSubstr("\"name=Zoë's PC\""));
    EXPECT_THAT(s.txt, HasSubstr("\"os=Linux 6.1.0\""));
    EXPECT_THAT(s.txt, HasSubstr("\"v=0.43.0\""));
  }

  EXPECT_THAT(query_txt(a), ElementsAre("name=Zoë's PC", "os=Linux 6.1.0", "v=0.43.0"))
      << "TXT strings go out in the order name, os, v";

  // Releasing a responder withdraws its service.
  second = zk::fail(zk::Error::from_text("released"));
  bool gone = false;
  for (const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
       !gone && std::chrono::steady_clock::now() < give_up;) {
    gone = true;
    for (const auto& s : browse())
      gone = gone && s.instance != b;
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  EXPECT_TRUE(gone);
}

TEST(LanAnnouncement, AnnouncedAgainAfterTheDaemonRestarts) {
  TempDir dir;
  auto daemons = MdnsDaemons::start(dir.path());
  if (!daemons) GTEST_SKIP() << "no mDNS daemons for this test: " << daemons.error().chained_text();
  auto responder = advertise_on_lan("Ann", 21420, "Linux");
  ASSERT_TRUE(responder) << responder.error().chained_text();
  const std::string instance = responder->service().instance;
  // The only service there is.
  auto seen = [&] {
    const auto found = browse_until(1);
    return found.size() == 1 && found[0].instance == instance;
  };
  ASSERT_TRUE(seen());
  for (int restart = 0; restart < 2; ++restart) {
    SCOPED_TRACE(restart);
    auto restarted = daemons->restart_avahi();
    ASSERT_TRUE(restarted) << restarted.error().chained_text();
    EXPECT_TRUE(seen()) << "the service is announced again";
  }
}

TEST(LanAnnouncement, ANameTooLongIsRefusedBeforeTheDaemonIsAsked) {
  auto responder = advertise_on_lan(std::string(60, 'n'), 21420, "Linux");
  ASSERT_FALSE(responder);
  EXPECT_EQ(responder.error().short_text(),
            "the service name is 65 bytes long, more than the 63 bytes a DNS label holds");
}

TEST(LanAnnouncement, WithoutTheDaemonItFailsAtOnce) {
  TempDir dir;
  auto bus = MdnsDaemons::start_bus_only(dir.path());
  if (!bus) GTEST_SKIP() << "no D-Bus for this test: " << bus.error().chained_text();
  auto responder = advertise_on_lan("Ann", 21420, "Linux");
  ASSERT_FALSE(responder);
  EXPECT_THAT(responder.error().short_text(), StartsWith("cannot reach the Avahi daemon: "));
}

TEST(LanAnnouncement, WithoutAnyBusItFailsAtOnce) {
  TempDir dir;
  const char* old = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
  const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + (dir.path() / "none").string()).c_str(), 1);
  auto responder = advertise_on_lan("Ann", 21420, "Linux");
  if (saved) {
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", saved->c_str(), 1);
  } else {
    ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
  }
  ASSERT_FALSE(responder);
  EXPECT_THAT(responder.error().short_text(), StartsWith("cannot reach the Avahi daemon: "));
}

}  // namespace
}  // namespace zorvik::diag
