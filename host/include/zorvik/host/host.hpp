// The host's shared state: one record per hosting process, shared by reference count among the
// support window, every session task, the control service, the listeners, the device agent and
// short timer tasks. It keeps the settings, the one-time password, the status block, the
// connected sessions with their roles, who controls and which permission questions wait, the
// failed password attempts, chat history and transcripts, session logs and the drawing board.
//
// Every operation is an ordinary call that finishes quickly: it takes its part's mutex, changes
// memory and queues messages (which never blocks), and releases it; none waits on the network.
// Events for the windows are posted once the locks are released. Lock order: host_lock.hpp.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/ip/address.hpp>

#include "zk/base/error.hpp"
#include "zk/base/log.hpp"
#include "zk/client/annotate/board.hpp"
#include "zk/net/password_key.hpp"
#include "zk/net/secret.hpp"
#include "zk/net/secure_accept.hpp"
#include "zk/proto/annotate.hpp"
#include "zk/proto/host_records.hpp"
#include "zorvik/host/access_state.hpp"
#include "zorvik/host/failed_attempts.hpp"
#include "zorvik/host/host_event.hpp"
#include "zorvik/host/host_lock.hpp"
#include "zorvik/host/line_runs.hpp"
#include "zorvik/host/seams.hpp"
#include "zorvik/host/session_entry.hpp"
#include "zorvik/host/settings/config.hpp"
#include "zorvik/host/settings/settings_store.hpp"
#include "zorvik/host/status.hpp"
#include "zorvik/host/stop_signal.hpp"

namespace zorvik::host {

// The drawing board everyone connected sees; the host's copy is the one that counts.
using Board = zk::client::annotate::Board;

inline constexpr std::string_view kLogTarget = "zorvik::host";
inline constexpr std::string_view kAccessLogTarget = "zorvik::host::access";

// A question waits this long for its answer.
inline constexpr Duration kQuestionTimeout = std::chrono::seconds(60);
// A login-screen host that hands over to the desktop lets controllers reconnect after this long.
inline constexpr Duration kHandOverHint = std::chrono::milliseconds(4000);
// The chat history keeps this many lines.
inline constexpr std::size_t kChatHistoryLines = 50;
// A chat line or note holds at most this many characters: a longer one is cut there and ends
// with "…", wherever it came from.
inline constexpr std::size_t kMaxChatChars = 4000;
// Notes waiting for a session's transcript to exist: at most this many, of this many bytes
// together; later ones are dropped (and logged once).
inline constexpr std::size_t kMaxPendingNotes = 20;
inline constexpr std::size_t kMaxPendingNoteBytes = 64 * 1024;
// The largest chat picture, both ways.
inline constexpr std::size_t kMaxChatPicture = 921600;
// What one session may have this computer keep of its pictures.
inline constexpr std::uint32_t kMaxKeptPicturesPerSession = 200;
inline constexpr std::uint64_t kMaxKeptPictureBytesPerSession = 100ULL * 1024 * 1024;

// `text` cut to kMaxChatChars characters, "…" in place of the rest.
std::string cut_chat_text(std::string text);

struct Credentials {
  // As generated: nine lower-case characters.
  std::string password;
  zk::net::Secret<zk::net::kPasswordKeyLen> password_hash;
};

struct RegisteredSession {
  std::uint64_t id = 0;
  // Woken to make the session end.
  std::shared_ptr<zk::base::Notifier> disconnect;
};

// Who drew: a session (its id and peer name); none is the person here or the host itself.
struct AnnotateSource {
  std::uint64_t session = 0;
  std::string peer;
};

// A handshake under way, counted against its address until it ends. Dropped without a verdict,
// it is released uncounted.
class HandshakeReservation {
 public:
  HandshakeReservation(HandshakeReservation&& other) noexcept;
  HandshakeReservation& operator=(HandshakeReservation&&) = delete;
  ~HandshakeReservation();

  // The handshake ended with a wrong password: counted as a failed attempt.
  void wrong_password();
  // The peer sent a valid first message: from now on no newcomer takes this one's place. False
  // when as many handshakes answer already as the host takes: this one is to be ended.
  bool answering();
  // Woken when a newcomer took its place: the handshake is to be given up.
  const std::shared_ptr<zk::base::Notifier>& dropped() const { return dropped_; }

 private:
  friend class Host;
  HandshakeReservation(std::shared_ptr<Host> host, std::uint64_t ticket,
                       std::shared_ptr<zk::base::Notifier> dropped);
  std::shared_ptr<Host> host_;
  std::uint64_t ticket_ = 0;
  std::shared_ptr<zk::base::Notifier> dropped_;
};

class Host : public std::enable_shared_from_this<Host> {
 public:
  struct Parts {
    // Detached tasks (time-outs, uploads, services) run here.
    boost::asio::any_io_executor executor;
    // Blocking jobs (the LAN announcement's start) run here.
    boost::asio::any_io_executor blocking;
    // Where config.json lives.
    std::filesystem::path data_folder;
    // The program's settings store; none makes one of the host's own over `config`, saved into
    // `data_folder`.
    std::shared_ptr<settings::SettingsStore> settings;
    settings::Config config;
    // The loopback control listener's port; none without a listener.
    std::optional<std::uint16_t> control_port;
    bool powertoys = false;
    zk::proto::DeviceKind device_kind = zk::proto::DeviceKind::Desktop;
    // This host process serves the login screen.
    bool login_screen = false;
    std::shared_ptr<SessionBar> bar;
    HostSeams seams;
  };

  // The record and the receiving end of its event channel, which the support window drains.
  // The credentials are empty until the first `new_password`.
  static std::pair<std::shared_ptr<Host>, EventReceiver> create(Parts parts);

  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // Fixed parts.
  const boost::asio::any_io_executor& executor() const { return executor_; }
  const boost::asio::any_io_executor& blocking_executor() const { return blocking_; }
  const std::filesystem::path& data_folder() const { return data_folder_; }
  std::optional<std::uint16_t> control_port() const { return control_port_; }
  bool powertoys() const { return powertoys_; }
  zk::proto::DeviceKind device_kind() const { return device_kind_; }
  bool login_screen() const { return login_screen_; }
  SessionBar& bar() const { return *bar_; }
  Clock& clock() const { return *seams_.clock; }
  const HostSeams& seams() const { return seams_; }

  // The settings, read under their lock. `f` must not take another host lock but the
  // credentials. Every change goes through the store, which saves it at once.
  template <class F>
  decltype(auto) with_config(F&& f) const {
    return settings_->read(std::forward<F>(f));
  }
  settings::Config config() const;
  settings::SettingsStore& settings() const { return *settings_; }
  std::string device_name() const;

  // ---- Sessions ----

  // `summary.id` is set here. Posts Connected and Changed, then makes sure the session bar runs.
  RegisteredSession register_session(SessionSummary summary, SessionAccess access,
                                     MessageSender commands);
  void set_session_level(std::uint64_t id, zk::proto::AccessLevel level);
  // Removes the session and everything kept for it; hands the questions put to it to the person
  // here and erases its drawings.
  void end_session(std::uint64_t id);
  // Wakes the session's disconnect notifier; the session's end runs end_session.
  void disconnect(std::uint64_t id);
  void disconnect_all();

  // A Chat event is kept (transcript, session log, history) before it is sent.
  void post_event(HostEvent event);
  void notify_changed();
  HostStatus status() const;
  // Changes the status block and posts Changed.
  template <class F>
  void update_status(F&& f) {
    {
      auto lock = status_.lock();
      std::forward<F>(f)(*lock);
    }
    notify_changed();
  }
  // As update_status, for a network service task: only while its stop signal is unset, so a
  // service that was stopped never overwrites what the services started after it wrote. Answers
  // whether it wrote.
  template <class F>
  bool update_service_status(const StopReceiver& stop, F&& f) {
    {
      auto lock = status_.lock();
      if (stop.is_set() || !stop.sender_alive()) return false;
      std::forward<F>(f)(*lock);
    }
    notify_changed();
    return true;
  }

  // ---- Values derived from the settings and the organisation's policy ----

  bool keep_logs() const;
  std::string log_keeper() const;
  std::optional<std::filesystem::path> chat_folder() const;
  settings::ClipboardPolicy clipboard_policy() const;
  bool share_clipboard_default() const;
  // Fails with the text to show when the policy fixes sharing or the session is gone.
  zk::Status set_clipboard_shared(std::uint64_t id, bool share);

  void log_session_event(std::uint64_t id, SessionLogKind kind, std::string_view who,
                         std::string_view text);
  void log_session_event_string(std::uint64_t id, SessionLogKind kind, std::string_view who,
                                std::string text);

  // ---- Control and permission questions ----

  void ask_control(std::uint64_t id);
  void ask_clipboard(std::uint64_t id);
  void ask_file_access(std::uint64_t id);
  void answer_question(std::uint32_t question, bool allow, AnsweredBy answerer);
  void give_control(std::uint64_t id, std::optional<std::string> text);
  void hand_control(std::uint64_t id);
  void take_back_control(std::uint64_t id);
  void files_only(std::uint64_t id);
  bool claim_control_if_free(std::uint64_t id);
  // The questions waiting for the person at the computer, oldest first.
  std::vector<ControlQuestion> pending_questions() const;
  // Tests start the question counter near its end.
  void set_question_counter(std::uint32_t counter);

  // ---- Failed password attempts ----

  bool too_many_failures(const boost::asio::ip::address& address);
  // Handshakes under way that answer the host's challenge now.
  std::size_t handshakes_answering();
  void note_failed_attempt(const boost::asio::ip::address& address);
  // Before a handshake: a reservation, or why the connection is refused before any byte.
  std::expected<HandshakeReservation, Admission> reserve_handshake(
      const boost::asio::ip::address& address);
  // The same for a relayed password handshake, under the relayed door's own cap.
  std::expected<HandshakeReservation, Admission> reserve_relayed_handshake(
      const boost::asio::ip::address& address);
  // A direct connection that ended its handshake without proving anything (it failed other than
  // by a wrong password, timed out or made room for a newer one): `line` is logged at `level`
  // when it starts a run of them, the others are summed up.
  void log_unproved_handshake(zk::log::Level level, std::string line);

  // ---- Network services ----

  // (Re)starts the direct listener, the device agent and the LAN announcement from the
  // current settings; the previous set gets its stop signal.
  void start_services();
  // Stops the network services and disconnects every session.
  void stop_sharing();

  // ---- The login screen ----

  // Once until clear_handed_over: tells every session that the desktop takes over, gives
  // controllers of protocol 10 or later the hint to reconnect after kHandOverHint, and ends
  // every session once that time has passed.
  void hand_over_to_desktop();
  void clear_handed_over();
  // Tells every session `text`, then ends them all.
  void end_sessions_with_notice(const std::string& text);

  // ---- One-time password and handshake configuration ----

  void new_password();
  zk::Result<zk::net::secure::HostHandshakeConfig> host_config(
      std::optional<zk::net::secure::TicketCheck> ticket, bool password_access) const;

  // ---- Chat ----

  void send_chat(std::uint64_t id, std::string text);
  zk::Status send_picture(std::uint64_t id, std::string name, std::vector<std::uint8_t> bytes);
  void chat_picture_from_viewer(std::uint64_t id, std::string_view peer, std::string_view name,
                                std::span<const std::uint8_t> bytes);
  // The picture of a history line: its file name and bytes, read afresh.
  std::optional<std::pair<std::string, std::vector<std::uint8_t>>> chat_picture(
      std::uint64_t line) const;
  void record_note(std::uint64_t id, std::string_view who, std::string text);
  std::vector<ChatLine> chat_lines() const;
  // Every session learns the chat name shown to others now, after it was changed: an empty one
  // clears what they show.
  void announce_chat_name();

  // ---- Drawing board ----

  void annotate(std::optional<AnnotateSource> source, zk::proto::Annotate op);
  Board board() const;
  // The board, unless it is still at `seq`: a reader that has it already copies nothing.
  std::optional<Board> board_unless_at(std::optional<std::uint64_t> seq) const;

 private:
  struct Passkey {};

 public:
  Host(Passkey, Parts parts, EventSender events);

 private:
  friend class HandshakeReservation;

  struct Transcript {
    std::unique_ptr<ChatStore> store;
    // Pictures from the session that this computer kept (or tried to).
    std::uint32_t peer_pictures = 0;
    std::uint64_t peer_picture_bytes = 0;
  };
  using Transcripts = std::map<std::uint64_t, Transcript>;
  struct SessionLogEntry {
    std::unique_ptr<SessionLog> log;
    std::string peer;
    // The link the log was opened for: it goes to that server or nowhere.
    std::string server_url;
    std::string device_id;
  };
  using Sessions = std::map<std::uint64_t, SessionEntry>;

  void send_event(HostEvent event);
  void post_question_events(const std::vector<std::pair<std::uint32_t, std::string>>& handed);
  void spawn_question_timeout(std::uint32_t question);
  // Under both locks: makes `id` the controller; the demoted controller's questions are added
  // to `handed`.
  void give_control_locked(Sessions& sessions, AccessState& access, std::uint64_t id,
                           std::optional<std::string> text,
                           std::vector<std::pair<std::uint32_t, std::string>>& handed);
  settings::AppPolicy policy_in_force(const settings::Config& config) const;
  // Runs under the transcripts mutex.
  Transcript& session_transcript(Transcripts& transcripts, std::uint64_t id, std::string_view peer);
  void keep_note(ChatStore& store, std::uint64_t id, std::string_view peer, std::string text);
  void push_chat_line(std::uint64_t id, std::string_view peer, std::string text, bool mine,
                      std::optional<std::filesystem::path> picture);
  void push_chat(ChatLine line);
  void keep_chat_from_session(const events::Chat& chat);
  std::string display_name_here() const;
  std::expected<HandshakeReservation, Admission> reserve_handshake_under(
      const boost::asio::ip::address& address, std::uint32_t per_address, Progress progress);
  void release_handshake(std::uint64_t ticket, bool wrong_password);
  bool set_handshake_answering(std::uint64_t ticket);

  const boost::asio::any_io_executor executor_;
  const boost::asio::any_io_executor blocking_;
  const std::filesystem::path data_folder_;
  const std::optional<std::uint16_t> control_port_;
  const bool powertoys_;
  const zk::proto::DeviceKind device_kind_;
  const bool login_screen_;
  const std::shared_ptr<SessionBar> bar_;
  const HostSeams seams_;
  const EventSender events_;

  const std::shared_ptr<settings::SettingsStore> settings_;
  mutable Guarded<Credentials> credentials_{HostLock::credentials};
  mutable Guarded<HostStatus> status_{HostLock::status};
  mutable Guarded<Sessions> sessions_{HostLock::sessions};
  mutable Guarded<AccessState> access_{HostLock::access};
  std::atomic<std::uint64_t> next_session_id_{1};
  std::atomic<bool> handed_over_{false};
  mutable Guarded<StopSignal> services_{HostLock::services};
  // Set by stop_sharing until the next start_services: sessions that register meanwhile end.
  std::atomic<bool> sharing_stopped_{false};
  mutable Guarded<std::monostate> password_{HostLock::password};
  struct Attempts {
    FailedAttempts table;
    // In a run of refused or dropped handshakes, logged once at its start.
    bool refusing = false;
    bool refusing_failures = false;
    bool refusing_failures_in_all = false;
    bool dropping = false;
    // Direct connections that ended before proving anything.
    LineRuns unproved;
  };
  mutable Guarded<Attempts> failed_attempts_{HostLock::failed_attempts};
  mutable Guarded<std::deque<ChatLine>> chat_history_{HostLock::chat_history};
  std::atomic<std::uint64_t> chat_line_counter_{0};
  mutable Guarded<Transcripts> transcripts_{HostLock::transcripts};
  struct PendingNotes {
    std::vector<std::string> notes;
    std::size_t bytes = 0;
    bool overflow_logged = false;
  };
  mutable Guarded<std::map<std::uint64_t, PendingNotes>> pending_notes_{HostLock::pending_notes};
  mutable Guarded<std::map<std::uint64_t, SessionLogEntry>> session_logs_{HostLock::session_logs};
  mutable Guarded<Board> board_{HostLock::board};
};

}  // namespace zorvik::host
