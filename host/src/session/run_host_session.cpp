// The host session's life: start-up in its fixed order, the loop over its six events, and the
// end that undoes everything in order. Everything of one session runs on one strand: the
// session task, its reader, its writer and the small tasks that turn its timers and the host
// state's notifiers into events.
#include <malloc.h>

#include <array>

#include <fmt/format.h>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "session_parts.hpp"
#include "zk/base/log.hpp"
#include "zk/base/spawn.hpp"
#include "zk/base/thread_name.hpp"
#include "zk/media/system_info.hpp"
#include "zk/net/random.hpp"
#include "zk/proto/clipboard.hpp"
#include "zk/proto/version.hpp"
#include "zorvik/host/session/blocking_job.hpp"
#include "zorvik/host/session/capture_thread.hpp"
#include "zorvik/host/session/dispatch.hpp"
#include "zorvik/host/session/host_session.hpp"

namespace zorvik::host::session {

namespace asio = boost::asio;
namespace tc = zk::proto::to_controller;
using zk::proto::AccessLevel;
using zk::proto::DeviceKind;

namespace {

constexpr const char* kWatching =
    "You are watching. Ask for control in the toolbar to use the mouse and keyboard.";

bool exactly_this_version(const zk::proto::PeerVersion& peer) {
  return peer.peer_protocol == zk::proto::kProtocolVersion &&
         peer.version == std::optional<std::string>(zk::proto::kVersionText);
}

struct Loop {
  explicit Loop(const HostSession& s) : wake(s.wake), signals(s.signals) {}
  std::shared_ptr<zk::base::Notifier> wake;
  std::shared_ptr<LoopSignals> signals;
  std::shared_ptr<ReaderProgress> heard = std::make_shared<ReaderProgress>();
  std::optional<IncomingReceiver> incoming;
  std::optional<ClipboardReplyReceiver> clipboard;
  std::minstd_rand random{seed()};

  static std::minstd_rand::result_type seed() {
    std::array<std::uint8_t, 4> bytes{};
    zk::net::os_random(bytes);
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
           (std::uint32_t{bytes[2]} << 8) | bytes[3];
  }
  TaskHandle reader;
  TaskHandle writer;
  std::vector<TaskHandle> watchers;
};

asio::awaitable<void> watch_disconnect(std::shared_ptr<zk::base::Notifier> disconnect,
                                       std::shared_ptr<LoopSignals> signals,
                                       std::shared_ptr<zk::base::Notifier> wake) {
  co_await disconnect->wait();
  const auto state = co_await asio::this_coro::cancellation_state;
  if (was_cancelled(state)) co_return;
  signals->disconnected = true;
  wake->notify();
}

asio::awaitable<void> watch_revoked(std::shared_ptr<zk::base::Notifier> revoked,
                                    std::shared_ptr<LoopSignals> signals,
                                    std::shared_ptr<zk::base::Notifier> wake) {
  for (;;) {
    co_await revoked->wait();
    const auto state = co_await asio::this_coro::cancellation_state;
    if (was_cancelled(state)) co_return;
    signals->revoked = true;
    wake->notify();
  }
}

// Also keeps watch over the controller's silence: time counts while the reader waits for the
// controller's next message, not while what came waits for the session.
asio::awaitable<void> tick_every_second(std::shared_ptr<Clock> clock,
                                        std::shared_ptr<LoopSignals> signals,
                                        std::shared_ptr<zk::base::Notifier> wake,
                                        std::shared_ptr<const ReaderProgress> heard) {
  Instant next = clock->now() + kTick;
  Instant heard_at = clock->now();
  std::uint64_t heard_count = heard->received;
  for (;;) {
    co_await clock->sleep_until(next);
    const auto state = co_await asio::this_coro::cancellation_state;
    if (was_cancelled(state)) co_return;
    const Instant now = clock->now();
    if (heard->received != heard_count || heard->waiting_for_room) {
      heard_count = heard->received;
      heard_at = now;
    } else if (now - heard_at >= kSilenceLimit) {
      signals->silent = true;
    }
    signals->tick_due = true;
    wake->notify();
    next += kTick;
  }
}

asio::awaitable<void> auto_control_timer(std::shared_ptr<Clock> clock,
                                         std::shared_ptr<LoopSignals> signals,
                                         std::shared_ptr<zk::base::Notifier> wake) {
  co_await clock->sleep_for(kAutoControlDelay);
  const auto state = co_await asio::this_coro::cancellation_state;
  if (was_cancelled(state)) co_return;
  signals->auto_control_due = true;
  wake->notify();
}

// The small tasks that turn the host state's notifiers and the timers into loop events.
void start_watchers(const asio::any_io_executor& executor, std::shared_ptr<Clock> clock,
                    HostSession& s, Loop& loop, bool auto_control) {
  loop.watchers.push_back(spawn_task(executor, "the disconnect watch",
                                     watch_disconnect(s.disconnect, loop.signals, loop.wake)));
  loop.watchers.push_back(
      spawn_task(executor, "the control watch",
                 watch_revoked(s.access.control_revoked, loop.signals, loop.wake)));
  loop.watchers.push_back(spawn_task(
      executor, "the session tick", tick_every_second(clock, loop.signals, loop.wake, loop.heard)));
  if (auto_control) {
    loop.watchers.push_back(spawn_task(executor, "the control timer",
                                       auto_control_timer(clock, loop.signals, loop.wake)));
  }
}

struct Event {
  enum class Kind { disconnect, silent, tick, auto_control, clipboard, revoked, incoming };
  Kind kind = Kind::disconnect;
  std::optional<ClipboardReply> reply;
  std::optional<IncomingItem> item;
};

bool backlog_full(HostSession& s) {
  return s.messages.queued() >= kMessageBacklog;
}

// The first of the loop's six events, looked at from a random one on, so that none starves the
// others.
asio::awaitable<Event> session_select(HostSession& s, Loop& loop) {
  using Kind = Event::Kind;
  for (;;) {
    const unsigned first = static_cast<unsigned>(loop.random() % 6);
    for (unsigned i = 0; i < 6; ++i) {
      switch ((first + i) % 6) {
        case 0:
          if (loop.signals->disconnected) co_return Event{Kind::disconnect, {}, {}};
          if (loop.signals->silent) co_return Event{Kind::silent, {}, {}};
          break;
        case 1:
          if (std::exchange(loop.signals->tick_due, false)) co_return Event{Kind::tick, {}, {}};
          break;
        case 2:
          if (std::exchange(loop.signals->auto_control_due, false))
            co_return Event{Kind::auto_control, {}, {}};
          break;
        case 3:
          if (auto reply = loop.clipboard->try_pop())
            co_return Event{Kind::clipboard, std::move(*reply), {}};
          break;
        case 4:
          if (std::exchange(loop.signals->revoked, false)) co_return Event{Kind::revoked, {}, {}};
          break;
        default:
          if (backlog_full(s)) {
            if (!std::exchange(s.backlog_noted, true)) {
              zk::log::debug(kLogTarget,
                             "{}: the controller is not taking what this computer sends; its "
                             "messages wait ({} queued)",
                             s.name, s.messages.queued());
            }
            break;
          }
          s.backlog_noted = false;
          if (auto item = loop.incoming->try_pop())
            co_return Event{Kind::incoming, {}, std::move(*item)};
          if (loop.incoming->disconnected()) {
            co_return Event{Kind::incoming,
                            {},
                            IncomingItem(zk::fail(zk::Error::from_text("connection closed")))};
          }
          break;
      }
    }
    co_await loop.wake->wait();
  }
}

void send_file_access_state(HostSession& s) {
  if (s.protocol < zk::proto::kFileAccessProtocol) return;
  const bool allowed = file_access_allowed(s);
  if (s.file_access_sent == allowed) return;
  s.file_access_sent = allowed;
  s.queue(tc::FileAccess{allowed});
}

void on_tick(HostSession& s) {
  if (s.protocol < zk::proto::kCpuUsageProtocol) return;
  ++s.ticks;
  // Asked every second so that the processor watcher keeps running; sent every other.
  std::optional<float> usage = s.seams->cpu_usage ? s.seams->cpu_usage() : std::nullopt;
  // Nothing more for a controller that is behind.
  if (usage && s.ticks % 2 == 0 && !backlog_full(s)) s.queue(tc::CpuUsage{*usage});
}

void on_auto_control(HostSession& s) {
  s.auto_control_armed = false;
  if (s.files_only) return;
  if (s.host->claim_control_if_free(s.id)) {
    s.host->set_session_level(s.id, s.level);
    s.queue(tc::Access{s.level, std::nullopt});
  } else {
    s.queue(tc::Notice{kWatching});
  }
}

// The loop, until one of its events ends the session: nothing when the host state ended it,
// else why it ended.
asio::awaitable<zk::Status> serve(HostSession& s, Loop& loop) {
  for (;;) {
    send_file_access_state(s);
    Event event = co_await session_select(s, loop);
    switch (event.kind) {
      case Event::Kind::disconnect:
        co_return zk::Status{};
      case Event::Kind::silent:
        co_return zk::fail(zk::Error::format(
            "the controller has not answered for {}s",
            std::chrono::duration_cast<std::chrono::seconds>(kSilenceLimit).count()));
      case Event::Kind::tick:
        on_tick(s);
        break;
      case Event::Kind::auto_control:
        on_auto_control(s);
        break;
      case Event::Kind::clipboard:
        if (auto handled = co_await handle_clipboard_reply(s, std::move(*event.reply)); !handled)
          co_return handled;
        break;
      case Event::Kind::revoked:
        (void)s.send_input_command(zk::media::input::ReleaseAll{});
        s.held.clear();
        break;
      case Event::Kind::incoming: {
        IncomingItem item = std::move(*event.item);
        if (!item) co_return zk::fail(std::move(item.error()));
        if (auto handled = co_await dispatch_message(s, *item); !handled) co_return handled;
        break;
      }
    }
  }
}

std::vector<zk::proto::DisplayInfo> displays_now(const SessionSeams& seams) {
  if (!seams.open_displays) return {};
  auto source = seams.open_displays();
  if (!source) return {};
  auto listed = zk::media::list_displays(**source);
  if (!listed) return {};
  return wire_displays(*listed);
}

// Steps 8 to 21 of the start and the loop. A blocking job that fails itself ends the session
// with that failure.
asio::awaitable<zk::Status> start_and_serve(HostSession& s, Loop& loop, SessionPipes& pipes) {
  const auto executor = co_await asio::this_coro::executor;
  const SessionSeams& seams = *s.seams;
  Host& host = *s.host;

  // 8. Control at start.
  if (s.device_kind == DeviceKind::Terminal) {
    s.control_at_start = s.level;
  } else {
    if (!s.can_ask_for_control) {
      s.control_at_start = host.claim_control_if_free(s.id) ? s.level : AccessLevel::View;
    }
    host.set_session_level(s.id, s.control_at_start);
  }

  // 9, 10. Displays and system facts, off the session's thread.
  if (s.device_kind != DeviceKind::Terminal) {
    auto listed = co_await blocking_job(s.blocking, [&seams] { return displays_now(seams); });
    if (!listed) co_return zk::fail(std::move(listed.error()));
    s.displays = std::move(*listed);
  }
  auto summary = co_await blocking_job(s.blocking, [&seams] {
    return seams.system_summary ? seams.system_summary() : zk::proto::SystemSummary{};
  });
  if (!summary) co_return zk::fail(std::move(summary.error()));

  // 11, 12. What the controller learns first.
  struct Settings {
    zk::proto::Quality quality;
    std::string device_name;
    bool hardware;
    bool skip_key_remaps;
    std::optional<std::string> chat_name;
  };
  const Settings settings = host.with_config([](const settings::Config& c) {
    return Settings{c.quality, c.device_name, c.hardware_encoding, c.skip_key_remaps,
                    c.display_chat_name()};
  });
  const auto& os_text = host.seams().os_description;
  s.queue(tc::HostInfo{settings.device_name, os_text ? os_text() : zk::media::os_description(),
                       s.displays, 0, s.control_at_start, std::move(*summary)});
  if (s.device_kind != DeviceKind::Desktop) s.queue(tc::SessionKind{s.device_kind});
  if (s.login_screen) {
    s.queue(
        tc::Notice{"This is the login screen: nobody is signed in. Sign in, and the session "
                   "moves on to the desktop."});
  }
  if (s.protocol >= zk::proto::kChatNameProtocol && settings.chat_name)
    s.queue(tc::ChatName{*settings.chat_name});
  if (s.protocol >= zk::proto::kKeepsLogProtocol && host.keep_logs())
    s.queue(tc::KeepsLog{host.log_keeper()});

  // 13. Controller messages are read only from here on.
  {
    auto [incoming_tx, incoming_rx] =
        zk::base::make_queue<IncomingItem>(kIncomingQueueLimits, loop.wake);
    loop.incoming.emplace(std::move(incoming_rx));
    loop.reader =
        spawn_task(executor, "the session reader",
                   session_reader(std::move(pipes.receiver), std::move(incoming_tx), loop.heard));
  }

  // 14. This computer offers no terminal.
  if (s.device_kind == DeviceKind::Terminal) co_return co_await terminal_path(s);

  // 15. The capture thread.
  s.video = std::make_shared<VideoShared>(
      host.clock().now(), static_cast<std::uint8_t>(settings.quality), settings.hardware);
  {
    auto started = start_capture_thread(s.video, std::move(*pipes.video), s.messages,
                                        s.control_at_start != AccessLevel::View, pipes.seams);
    pipes.video.reset();
    if (!started) co_return zk::fail(std::move(started.error()));
  }

  // 16. The input thread.
  if (s.control_at_start == AccessLevel::View && s.protocol < zk::proto::kAskControlProtocol) {
    s.queue(tc::Notice{"View-only session: input is disabled."});
  } else {
    auto started =
        co_await blocking_job(s.blocking, [&seams]() -> zk::Result<zk::media::InputSender> {
          zk::media::Rect bounds{0, 0, 1920, 1080};
          if (seams.open_displays) {
            if (auto source = seams.open_displays()) {
              if (auto all = zk::media::virtual_screen_bounds(**source)) bounds = *all;
            }
          }
          return InputInjector::start(bounds,
                                      seams.input ? seams.input() : zk::media::InputThreadOptions{},
                                      seams.input_start_limit);
        });
    if (!started) co_return zk::fail(std::move(started.error()));
    if (*started) {
      s.input.emplace(std::move(**started));
    } else {
      s.queue(tc::Notice{fmt::format("Remote input is unavailable: {}", started->error())});
    }
  }

  // 17. PowerToys' key remapper (never on Linux).
  if (host.powertoys() && s.input) {
    s.input->send(zk::media::input::SkipKeyRemaps{settings.skip_key_remaps});
    if (s.protocol >= zk::proto::kKeyRemapsProtocol)
      s.queue(tc::SkipKeyRemaps{settings.skip_key_remaps});
  }

  // 18. Watching notices.
  if (s.control_at_start == AccessLevel::View && !s.can_ask_for_control) {
    if (s.protocol >= zk::proto::kAskControlProtocol) {
      s.queue(tc::Notice{kWatching});
    } else if (s.needs_consent) {
      s.queue(
          tc::Notice{"You are watching: someone else controls this computer, or control needs "
                     "the person here to allow it. Update Zorvik to ask for control."});
    }
  }

  // 19. The clipboard.
  if (auto started = co_await start_streams(s); !started) co_return started;

  // 20. This computer's platform and clipboard state.
  if (s.protocol >= zk::proto::kClipboardPiecesProtocol) {
    s.queue(tc::ClipboardInfo{std::string(zk::proto::kClipboardPlatform),
                              s.access.clipboard_shared->load(),
                              s.access.clipboard_available->load()});
  }

  // 21. The loop.
  s.auto_control_armed = s.can_ask_for_control;
  start_watchers(executor, host.seams().clock, s, loop, s.auto_control_armed);
  co_return co_await serve(s, loop);
}

}  // namespace

SessionOpening session_opening(const zk::net::secure::AcceptedPeer& peer) {
  SessionOpening o;
  o.controller_name = peer.peer_name;
  if (peer.ticket_subject && !peer.ticket_subject->empty()) o.second_name = peer.ticket_subject;
  o.peer_version = peer.peer_version;
  o.level = peer.level;
  o.password = peer.auth.kind == zk::net::secure::PeerAuth::Kind::Password;
  o.unattended = o.password && peer.auth.slot == 1;
  // A ticket's extra byte 0 withholds files; password access and tickets without it allow them.
  o.files = peer.ticket_extra != 0;
  return o;
}

std::string session_name(const SessionOpening& o) {
  if (o.second_name) return fmt::format("{} ({})", *o.second_name, o.controller_name);
  return o.controller_name;
}

std::string peer_line(const SessionOpening& o, std::string_view via) {
  if (exactly_this_version(o.peer_version)) return std::string(via);
  return fmt::format("{}, runs {}", via, zk::proto::describe_peer_version(o.peer_version));
}

bool HostSession::input_gate() const {
  return input.has_value() && access.in_control->load();
}

bool HostSession::send_input(zk::media::InputEvent event) const {
  if (!input_gate()) return false;
  (void)input->send(std::move(event));
  return true;
}

bool HostSession::send_input_command(zk::media::InputEvent event) const {
  if (!input) return false;
  return input->send(std::move(event));
}

namespace {

asio::awaitable<zk::Status> session_body(std::shared_ptr<Host> host,
                                         zk::net::secure::AcceptedPeer peer, std::string via,
                                         std::shared_ptr<const SessionSeams> seams) {
  const auto executor = co_await asio::this_coro::executor;
  const SessionOpening opening = session_opening(peer);
  auto [messages_tx, messages_rx] = zk::base::make_queue<HostToController>();
  auto wake = std::make_shared<zk::base::Notifier>();
  auto [replies_tx, replies_rx] =
      zk::base::make_queue<ClipboardReply>(zk::base::QueueLimits{}, wake);
  HostSession s(std::move(messages_tx), std::move(replies_tx));
  s.wake = std::move(wake);
  Loop loop(s);
  loop.clipboard.emplace(std::move(replies_rx));
  s.host = host;
  s.seams = seams.get();
  s.blocking = host->blocking_executor();
  s.name = session_name(opening);
  s.peer_line = peer_line(opening, via);
  s.level = opening.level;
  s.protocol = opening.peer_version.protocol;
  s.device_kind = host->device_kind();
  s.login_screen = host->login_screen();

  // 1. Version.
  if (!exactly_this_version(opening.peer_version)) {
    zk::log::warn(kLogTarget,
                  "version mismatch: the controller runs {}; this is Zorvik {} (protocol {})",
                  zk::proto::describe_peer_version(opening.peer_version), zk::proto::kVersionText,
                  zk::proto::kProtocolVersion);
  }

  // 2. Nobody signed in, and no signing in from afar: refused before anything is registered.
  if (s.device_kind == DeviceKind::Desktop) {
    auto allowed = co_await blocking_job(s.blocking, [&seams] {
      const bool signed_in = !seams->console_user_signed_in || seams->console_user_signed_in();
      return signed_in || (seams->login_screen_enabled && seams->login_screen_enabled());
    });
    if (!allowed) co_return zk::fail(std::move(allowed.error()));
    if (!*allowed) {
      zk::log::info(kLogTarget,
                    "session from {} refused: nobody is signed in here, and signing in from afar "
                    "is off",
                    s.name);
      const HostToController refusal = tc::Notice{
          "Nobody is signed in on this computer, and it does not allow signing in from afar."};
      (void)co_await peer.channel.sender.send(refusal);
      co_await peer.channel.sender.shutdown();
      co_return zk::Status{};
    }
  }

  // 3.
  zk::log::info(kLogTarget, "session started: {} via {}, level {}", s.name, s.peer_line,
                zk::proto::access_level_text(s.level));

  // 4. The queues and the writer: from now on everything for the controller goes through them.
  auto writer_wake = std::make_shared<zk::base::Notifier>();
  auto [video_tx, video_rx] =
      zk::base::make_queue<HostToController>(kVideoQueueLimits, writer_wake);
  auto [bulk_tx, bulk_rx] = zk::base::make_queue<HostToController>(kBulkQueueLimits, writer_wake);
  s.bulk.emplace(std::move(bulk_tx));
  WriterQueues writer_queues{std::move(messages_rx),
                             std::move(video_rx),
                             std::move(bulk_rx),
                             writer_wake,
                             loop.wake,
                             seams->trace};
  loop.writer =
      spawn_task(executor, "the session writer",
                 session_writer(std::move(peer.channel.sender), std::move(writer_queues)));
  SessionPipes pipes{std::move(peer.channel.receiver), std::move(video_tx), seams};

  // 5. Derived flags.
  s.one_time_access = opening.password && !opening.unattended;
  s.needs_consent = s.level == AccessLevel::View || s.one_time_access;
  const bool policy_allows_files = host->with_config([](const settings::Config& c) {
    return !c.server || !c.server->policy || c.server->policy->allow_files;
  });
  s.files_permitted =
      policy_allows_files && opening.files && s.level >= AccessLevel::Control && !s.login_screen;
  s.files_without_asking = s.level >= AccessLevel::Control && !s.needs_consent;
  s.can_ask_for_control =
      s.device_kind == DeviceKind::Desktop && s.protocol >= zk::proto::kConnectLevelProtocol;

  // 6. The shared cells.
  const bool share_clipboard =
      s.device_kind == DeviceKind::Desktop && !s.login_screen && host->share_clipboard_default();
  s.access.clipboard_shared->store(share_clipboard);
  s.access.protocol = s.protocol;
  s.access.access_level = s.level;

  // 7. Registration.
  {
    SessionSummary summary;
    summary.peer = s.name;
    summary.level = "view";
    summary.via = s.peer_line;
    summary.clipboard = share_clipboard;
    const RegisteredSession registered =
        host->register_session(std::move(summary), s.access, s.messages);
    s.id = registered.id;
    s.disconnect = registered.disconnect;
  }

  // Registered: whatever the start and the loop throw, the end steps below run.
  // Named values moved in and a named wait: g++ 12 mishandles temporaries in a coroutine's
  // by-value parameters and in its co_await.
  auto serving = start_and_serve(s, loop, pipes);
  std::string what = "the session";
  auto guarded = zk::base::thrown_as_error(std::move(serving), std::move(what));
  zk::Status reason = co_await std::move(guarded);

  // The end, in order.
  if (s.video) s.video->stop = true;
  stop_streams(s);
  if (s.sound) {
    auto stop = [sound = std::move(s.sound)]() mutable { sound.reset(); };
    (void)co_await blocking_job(s.blocking, std::move(stop));
  }
  s.input.reset();
  reason = co_await finish_host_session(s, loop.writer, std::move(reason));
  for (TaskHandle& watcher : loop.watchers)
    watcher.stop();
  loop.reader.stop();
  co_return reason;
}

}  // namespace

asio::awaitable<zk::Status> finish_host_session(HostSession& s, TaskHandle& writer,
                                                zk::Status reason) {
  co_await s.host->clock().sleep_for(kFinalSendTime);
  writer.stop();
  // The password this session used is gone before the session leaves the list, so whoever sees
  // it ended reads the new one and the old one opens nothing more.
  if (s.one_time_access) s.host->new_password();
  s.host->end_session(s.id);
  zk::log::info(kLogTarget, "session ended: {}", s.name);
  // The session's threads allocated from arenas of their own; what they freed goes back to the
  // system instead of staying resident after them.
  // Done here rather than posted: the blocking pool may be gone by now when the host stops.
  (void)::malloc_trim(0);
  co_return reason;
}

namespace {

asio::awaitable<zk::Status> run_on_strand(std::shared_ptr<Host> host,
                                          zk::net::secure::AcceptedPeer peer, std::string via,
                                          std::shared_ptr<const SessionSeams> shared_seams) {
  // A strand of its own, whatever the door's executor: the session's tasks take turns on it.
  auto strand = asio::make_strand(co_await asio::this_coro::executor);
  co_return co_await asio::co_spawn(
      strand,
      session_body(std::move(host), std::move(peer), std::move(via), std::move(shared_seams)),
      asio::use_awaitable);
}

}  // namespace

// A plain function in front of the coroutine: the arguments reach it moved from named values,
// never as temporaries (which g++ 12 mishandles in a coroutine's by-value parameters).
asio::awaitable<zk::Status> run_host_session(std::shared_ptr<Host> host,
                                             zk::net::secure::AcceptedPeer peer, std::string via,
                                             SessionSeams seams) {
  auto shared_seams = std::make_shared<const SessionSeams>(std::move(seams));
  return run_on_strand(std::move(host), std::move(peer), std::move(via), std::move(shared_seams));
}

SessionRunner session_runner(SessionSeams seams) {
  return [seams = std::move(seams)](std::shared_ptr<Host> host, zk::net::secure::AcceptedPeer peer,
                                    std::string via) {
    return run_host_session(std::move(host), std::move(peer), std::move(via), seams);
  };
}

}  // namespace zorvik::host::session
