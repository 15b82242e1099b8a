// The device agent: an enrolled or registered computer's permanent connection to its server,
// through which the server learns the computer's ID, policy and system information and offers
// it relayed sessions. The supervisor (run) keeps one connection (run_connection) going after
// another for as long as the host's network services run, waiting between attempts with a
// growing, randomised delay and showing in the host status why the computer is offline. Every
// time limit and period reads the host's clock.
#pragma once

#include <atomic>
#include <cstddef>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "zk/base/error.hpp"
#include "zk/net/random.hpp"
#include "zk/proto/host_records.hpp"
#include "zorvik/host/agent/messages.hpp"
#include "zorvik/host/clock.hpp"
#include "zorvik/host/seams.hpp"
#include "zorvik/host/settings/policy.hpp"
#include "zorvik/host/settings/server_link.hpp"
#include "zorvik/host/stop_signal.hpp"

namespace zorvik::host {
class Host;
}

namespace zorvik::host::agent {

inline constexpr std::string_view kLogTarget = "zorvik::host::agent";

// Connecting to "/ws/device", then waiting for the challenge and for the welcome: each this long.
inline constexpr Duration kStepLimit = std::chrono::seconds(15);
inline constexpr Duration kPingPeriod = std::chrono::seconds(30);
inline constexpr Duration kInfoPeriod = std::chrono::seconds(300);
inline constexpr Duration kLoginCheckPeriod = std::chrono::seconds(2);
// A connection on which nothing arrived for this long ends.
inline constexpr Duration kSilenceLimit = std::chrono::seconds(90);
// Pause after handing the sessions over to the desktop.
inline constexpr Duration kHandOverPause = std::chrono::seconds(1);

// Retry delays: the first, doubling up to the longest; a connection that lasted longer than
// kLongConnection starts again from the first.
inline constexpr Duration kFirstDelay = std::chrono::seconds(2);
inline constexpr Duration kLongestDelay = std::chrono::seconds(60);
inline constexpr Duration kLongConnection = std::chrono::seconds(120);

inline constexpr std::string_view kPowerOnlyReason =
    "this computer only takes restart and shut down";
inline constexpr std::string_view kNoRemoteSignIn =
    "Nobody is signed in here, and signing in from afar is switched off on this computer.";

// Relayed sessions starting at once (connecting to the relay, or in their handshake), ticket
// and password offers alike; an offer beyond them is answered with a rejection.
inline constexpr std::size_t kRelayedStartsAtOnce = 8;
inline constexpr std::string_view kTooManyStartsReason =
    "this computer has too many sessions starting through the server; try again in a moment";

// A place among the relayed sessions starting, given back when it goes.
class RelayedStart {
 public:
  // A place, unless `limit` are taken on `count`.
  static std::optional<RelayedStart> take(const std::shared_ptr<std::atomic<std::size_t>>& count,
                                          std::size_t limit);
  RelayedStart(RelayedStart&& other) noexcept = default;
  RelayedStart& operator=(RelayedStart&& other) noexcept;
  ~RelayedStart();

 private:
  explicit RelayedStart(std::shared_ptr<std::atomic<std::size_t>> count)
      : count_(std::move(count)) {}
  std::shared_ptr<std::atomic<std::size_t>> count_;
};

// A session the server offered; the agent hands it to a relayed session of its own.
struct RelayedOffer {
  std::string session_id;
  std::string relay_path;
  std::optional<std::string> relay_url;
  std::string user;
  AuthKind access = AuthKind::Ticket;
  // Its place among the sessions starting, held until its handshake ends.
  std::shared_ptr<RelayedStart> start;
};

// What the agent asks of the computer it runs on, and where its tasks go.
struct AgentSeams {
  // Someone is signed in at the console.
  std::function<bool()> signed_in;
  // Signing in from afar is switched on.
  std::function<bool()> login_screen_enabled;
  // Restarts (true) or shuts down the computer at the server's request. Blocking: it runs on
  // the host's pool for blocking work.
  std::function<void(bool restart, std::string by)> power;
  std::function<std::optional<std::string>()> machine_id;
  std::function<zk::proto::SystemSummary()> system_summary;
  std::function<std::vector<std::string>()> network_addresses;
  zk::net::RandomFill random = zk::net::os_random;
  // One connection (run_connection); tests put their own in to drive the supervisor.
  std::function<boost::asio::awaitable<zk::Status>(std::shared_ptr<Host>, settings::ServerLink,
                                                   StopReceiver, std::shared_ptr<const AgentSeams>)>
      connection;
  // Started as a task of its own for each accepted offer.
  std::function<boost::asio::awaitable<void>(std::shared_ptr<Host>, settings::ServerLink,
                                             RelayedOffer)>
      relayed_session;
  // The relayed sessions starting, over every connection of one agent.
  std::shared_ptr<std::atomic<std::size_t>> relayed_starts =
      std::make_shared<std::atomic<std::size_t>>(0);
};

// logind and the machine's switch file, the system's summary and addresses, the machine ID,
// shutdown and restart through the system's commands, and the real connection and relayed
// sessions.
AgentSeams system_agent_seams();

// The device agent as the host starts it.
AgentRunner runner(AgentSeams seams = system_agent_seams());

// The supervisor: runs until `stop` changes or its sender is gone.
boost::asio::awaitable<void> run(std::shared_ptr<Host> host, settings::ServerLink link,
                                 StopReceiver stop, std::shared_ptr<const AgentSeams> seams);

// One connection, from opening to end: an error whose text is why it ended, or success when it
// ended for the login screen. Its status writes go through `stop`.
boost::asio::awaitable<zk::Status> run_connection(std::shared_ptr<Host> host,
                                                  settings::ServerLink link, StopReceiver stop,
                                                  std::shared_ptr<const AgentSeams> seams);

// Brings the settings in line with what the server says, while they still hold the link the
// connection runs for: a new numeric ID, and a policy (in a welcome an absent one clears the
// stored one). Saves only when something changed.
void apply_server_update(Host& host, const settings::ServerLink& link,
                         std::optional<std::string> numeric_id,
                         std::optional<std::optional<settings::DevicePolicy>> policy);

// The computer is offline for the login screen: a person's host while nobody is signed in and
// signing in from afar is off; a login-screen host also while someone is signed in, whose
// desktop then serves.
bool offline_for_login_screen(const Host& host, const AgentSeams& seams);

// `d` times a factor between 0.5 and 1.5 drawn from two random bytes (low byte first).
Duration jitter_duration(Duration d, const zk::net::RandomFill& random);

// "3.41s": seconds with up to nine fraction digits, trailing zeros dropped; below a second in
// "ms", "µs" or "ns" the same way.
std::string duration_text(Duration d);

}  // namespace zorvik::host::agent
