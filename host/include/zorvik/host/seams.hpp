// Where the host state meets the parts of the program around it: the session bar, the chat
// transcript store, the session log, the session engine, the device agent, the control service,
// the LAN announcement and what the system says about itself. Each is a small interface or
// function, so that the host runs headless in tests and each neighbour plugs in where it lives.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "zk/base/error.hpp"
#include "zk/client/api_requests.hpp"
#include "zk/net/secure_accept.hpp"
#include "zorvik/host/clock.hpp"
#include "zorvik/host/settings/server_link.hpp"
#include "zorvik/host/stop_signal.hpp"

namespace zorvik::host {

class Host;

// The host's link to its session bar process.
class SessionBar {
 public:
  virtual ~SessionBar() = default;
  // Starts a bar unless one is alive or was started a moment ago; never fails or blocks.
  virtual void ensure_session_bar() = 0;
  // The bar made a status request within the last 3 seconds.
  virtual bool is_alive() const = 0;
  // The bar's status request ("bar").
  virtual void touch() = 0;
  // The bar said goodbye ("bar-bye").
  virtual void forget() = 0;
};

// The chat transcript and pictures of one session on disk.
class ChatStore {
 public:
  virtual ~ChatStore() = default;
  virtual zk::Status message(std::string_view author, std::string_view text) = 0;
  virtual zk::Status note(std::string_view text) = 0;
  // The saved picture's path.
  virtual zk::Result<std::filesystem::path> picture(std::string_view author, std::string_view name,
                                                    std::span<const std::uint8_t> bytes) = 0;
};

// Makes the store of one session; `folder` is where transcripts go (none: chat history is off).
// Touches no disk.
using ChatStoreFactory = std::function<std::unique_ptr<ChatStore>(
    const std::optional<std::filesystem::path>& folder, std::string_view peer)>;

// The kinds of a session log's events, as the upload names them.
using SessionLogKind = zk::client::SessionLogKind;

// One session's connection log, kept in memory while the session runs.
class SessionLog {
 public:
  virtual ~SessionLog() = default;
  virtual void record(SessionLogKind kind, std::string_view who, std::string text) = 0;
  virtual void add_picture(std::string_view who, std::string_view name,
                           std::span<const std::uint8_t> bytes) = 0;
};

// What closing an ended session's log for its upload needs, read from the settings.
struct SessionLogClosing {
  std::string device_name;
  // None when the link's numeric id is empty.
  std::optional<std::string> numeric_id;
  std::string peer;
  std::string device_id;
  // The device's identity key (base64): it signs the log.
  std::string identity_key;
  std::string server_url;
};

class SessionLogs {
 public:
  virtual ~SessionLogs() = default;
  // An empty log started now.
  virtual std::unique_ptr<SessionLog> open() = 0;
  // Finishes and signs the log of an ended session and starts its upload as a detached task on
  // `executor`; returns at once. Called with the settings mutex held: the upload must not run
  // its first steps inline (post it).
  virtual void close_and_send(std::unique_ptr<SessionLog> log, SessionLogClosing closing,
                              boost::asio::any_io_executor executor) = 0;
};

// The host session engine: runs one admitted controller's session to its end.
using SessionRunner = std::function<boost::asio::awaitable<zk::Status>(
    std::shared_ptr<Host> host, zk::net::secure::AcceptedPeer peer, std::string via)>;

// The device agent: keeps this computer connected to its server until `stop` is set or gone.
using AgentRunner = std::function<boost::asio::awaitable<void>(
    settings::ServerLink link, std::shared_ptr<Host> host, StopReceiver stop)>;

// The host a connection is served for at the moment it arrives; none between shares.
using HostSource = std::function<std::shared_ptr<Host>()>;

// The local control service on its bound loopback listener, for the life of the process: one
// listener for every share, each connection served for the host sharing when it arrives.
using ControlService = std::function<boost::asio::awaitable<void>(
    boost::asio::ip::tcp::acceptor listener, HostSource host)>;

// A running LAN announcement, withdrawn when dropped.
class LanAnnouncement {
 public:
  virtual ~LanAnnouncement() = default;
};
// Blocking: announces this computer under `name` on `port`.
using LanAdvertiser = std::function<zk::Result<std::unique_ptr<LanAnnouncement>>(
    std::string_view name, std::uint16_t port)>;

struct HostSeams {
  std::shared_ptr<Clock> clock;
  ChatStoreFactory chat_store;
  std::shared_ptr<SessionLogs> session_logs;
  SessionRunner run_session;
  AgentRunner run_agent;
  ControlService control_service;
  LanAdvertiser advertise_on_lan;
  // The one-line description of this computer's operating system.
  std::function<std::string()> os_description;
  // Whether PowerToys is installed; asked once at start-up.
  std::function<bool()> powertoys_installed;
  // The session bar link, given the control port (none: no bar can be started) and the host's
  // clock.
  std::function<std::shared_ptr<SessionBar>(std::optional<std::uint16_t> control_port,
                                            std::shared_ptr<Clock> clock)>
      session_bar;
};

// What the program runs with today: the system clock, the LAN announcement, the system's own
// description of itself, and stand-ins for the neighbours not built yet (see default_seams.cpp).
HostSeams default_host_seams();

}  // namespace zorvik::host
