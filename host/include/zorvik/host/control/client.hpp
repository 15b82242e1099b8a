// The client side of the loopback control service, as the session bar uses it: each request
// opens a connection of its own to 127.0.0.1 at the process's control port, sends one line,
// reads one line and closes. Every limit reads the clock given, so tests drive the 30 seconds.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "zk/base/error.hpp"
#include "zk/proto/annotate.hpp"
#include "zorvik/host/clock.hpp"
#include "zorvik/host/control/records.hpp"
#include "zorvik/host/status.hpp"

namespace zorvik::host::control {

inline constexpr Duration kConnectLimit = std::chrono::milliseconds(500);
// Counted from after the request was written.
inline constexpr Duration kAnswerLimit = std::chrono::seconds(30);
// The status poll and the person's commands: a host that takes longer is taken as not answering,
// so the bar shows it instead of waiting with stale status.
inline constexpr Duration kBarAnswerLimit = std::chrono::seconds(3);
// The whole farewell, connect, write and read together.
inline constexpr Duration kFarewellLimit = std::chrono::seconds(1);

// The port of every request of this process; set once, before the first request.
void set_control_port(std::uint16_t port);
std::uint16_t control_port();

// The answer line, without its line feed (and a carriage return before it), read within
// `answer_limit`. Nothing is written until the listening end shows itself owned by this user or
// by root: another user's program that took the port after the host ended gets no request and
// gives no answer. Errors: the system's text for a failed connect, write or read, "deadline has
// elapsed" when a limit passes, "no response" when the host closes before any line.
boost::asio::awaitable<zk::Result<std::string>> exchange(
    std::string line, std::shared_ptr<Clock> clock = steady_clock(),
    Duration answer_limit = kAnswerLimit);

// The answer read as the host's status.
boost::asio::awaitable<zk::Result<HostStatus>> request(
    std::string line, std::shared_ptr<Clock> clock = steady_clock(),
    Duration answer_limit = kAnswerLimit);
// The same for a request that is a fixed text of the program.
boost::asio::awaitable<zk::Result<HostStatus>> request_str(
    std::string_view line, std::shared_ptr<Clock> clock = steady_clock());

// `word`, or `word` and `argument` after one space; the answer read as a settings reply. A reply
// with `ok` false is an answer like any other.
boost::asio::awaitable<zk::Result<Reply>> command(std::string word,
                                                  std::optional<std::string> argument,
                                                  std::shared_ptr<Clock> clock = steady_clock());

// A drawing operation of the person here; what comes back is dropped.
boost::asio::awaitable<void> send_annotate(const zk::proto::Annotate& op,
                                           std::shared_ptr<Clock> clock = steady_clock());

// A chat line (text or picture) of the person here; only to a host owned by this user or root.
boost::asio::awaitable<zk::Result<HostStatus>> send_bar_chat(
    std::uint64_t session, std::string text, std::shared_ptr<Clock> clock = steady_clock());

// A chat picture of the person here for one session: the host's answer, "Sent" or why not.
boost::asio::awaitable<zk::Result<Reply>> send_bar_image(
    std::uint64_t session, std::string name, std::span<const std::uint8_t> bytes,
    std::shared_ptr<Clock> clock = steady_clock());

struct FetchedPicture {
  std::string name;
  std::vector<std::uint8_t> bytes;
};
// The picture of a chat line, none when the host has none.
boost::asio::awaitable<zk::Result<std::optional<FetchedPicture>>> fetch_bar_picture(
    std::uint64_t line, std::shared_ptr<Clock> clock = steady_clock());

// "bar-bye" within one second, whatever comes of it.
boost::asio::awaitable<void> send_bar_bye(std::shared_ptr<Clock> clock = steady_clock());

}  // namespace zorvik::host::control
