// The session registry: registering and removing sessions, their role texts, disconnecting,
// clipboard sharing and session-log events.
#include <fmt/format.h>

#include "zk/base/log.hpp"
#include "zk/proto/clipboard.hpp"
#include "zorvik/host/host.hpp"

namespace zorvik::host {

namespace tc = zk::proto::to_controller;

void SessionEntry::queue(zk::proto::HostToController message) const {
  if (commands.queued() >= kMessageQueueLimit) {
    if (!std::exchange(overrun, true)) {
      zk::log::info(kLogTarget, "{} has not taken the last {} messages for it: the session ends",
                    summary.peer, kMessageQueueLimit);
      disconnect->notify();
    }
    return;
  }
  (void)commands.push(std::move(message));
}

void SessionEntry::relay(zk::proto::HostToController message) const {
  if (commands.queued() >= kMessageQueueCap) return;
  (void)commands.push(std::move(message));
}

RegisteredSession Host::register_session(SessionSummary summary, SessionAccess access,
                                         MessageSender commands) {
  const std::uint64_t id = next_session_id_.fetch_add(1);
  auto disconnect = std::make_shared<zk::base::Notifier>();
  std::optional<settings::ServerLink> logged_link;
  {
    auto config = settings_->reading();
    if (config->server && config->server->enrolled && config->server->policy &&
        config->server->policy->keep_logs)
      logged_link = config->server;
  }
  if (logged_link) {
    std::unique_ptr<SessionLog> log = seams_.session_logs->open();
    log->record(SessionLogKind::Start, summary.peer, fmt::format("connected ({})", summary.via));
    session_logs_.lock()->insert_or_assign(
        id, SessionLogEntry{std::move(log), summary.peer, std::move(logged_link->url),
                            std::move(logged_link->device_id)});
  }
  std::string peer = summary.peer;
  summary.id = id;
  sessions_.lock()->insert_or_assign(
      id, SessionEntry{std::move(summary), std::move(access), std::move(commands), disconnect, {}});
  // A session whose handshake ended after sharing stopped ends at once, as the others did.
  if (sharing_stopped_) disconnect->notify();
  send_event(events::Connected{std::move(peer)});
  notify_changed();
  bar_->ensure_session_bar();
  return {id, std::move(disconnect)};
}

void Host::set_session_level(std::uint64_t id, zk::proto::AccessLevel level) {
  std::optional<std::string> peer;
  {
    auto sessions = sessions_.lock();
    if (auto it = sessions->find(id); it != sessions->end()) {
      it->second.summary.level = std::string(zk::proto::access_level_text(level));
      peer = it->second.summary.peer;
    }
  }
  if (peer) {
    log_session_event(
        id, SessionLogKind::Control, *peer,
        level == zk::proto::AccessLevel::View ? "watches (no control)" : "has control");
  }
  notify_changed();
}

void Host::end_session(std::uint64_t id) {
  std::optional<SessionEntry> entry;
  {
    auto sessions = sessions_.lock();
    if (auto node = sessions->extract(id)) entry = std::move(node.mapped());
  }
  transcripts_.lock()->erase(id);
  // Notes that never reached a transcript are not kept.
  pending_notes_.lock()->erase(id);

  std::optional<SessionLogEntry> log;
  {
    auto logs = session_logs_.lock();
    if (auto node = logs->extract(id)) log = std::move(node.mapped());
  }
  if (log) {
    auto config = settings_->reading();
    // Only to the server whose policy asked for it: after leaving it, or joining another, the
    // log is dropped.
    if (config->server && config->server->enrolled && config->server->url == log->server_url &&
        config->server->device_id == log->device_id) {
      const settings::ServerLink& link = *config->server;
      SessionLogClosing closing{
          config->device_name,
          link.numeric_id.empty() ? std::nullopt : std::optional<std::string>(link.numeric_id),
          log->peer,
          link.device_id,
          config->keys.identity_secret,
          link.url};
      seams_.session_logs->close_and_send(std::move(log->log), std::move(closing), executor_);
    }
    // Without an enrolled link the log is dropped unsent.
  }

  bool others_remain = false;
  { others_remain = !sessions_.lock()->empty(); }
  if (others_remain) {
    if (entry && !entry->drawn_marks.empty()) {
      zk::proto::Erase erase;
      erase.ids.assign(entry->drawn_marks.begin(), entry->drawn_marks.end());
      annotate(std::nullopt, std::move(erase));
    }
  } else {
    bool emptied = false;
    {
      auto board = board_.lock();
      if (!board->marks.empty()) {
        *board = Board{};
        emptied = true;
      }
    }
    if (emptied) send_event(events::Board{});
  }

  std::vector<std::pair<std::uint32_t, std::string>> handed;
  {
    auto access = access_.lock();
    if (access->controller == id) access->controller.reset();
    std::erase_if(access->questions, [&](const Question& q) { return q.asker == id; });
    handed = take_waiting_requests(access->questions, id);
  }
  post_question_events(handed);
  if (entry) send_event(events::Disconnected{entry->summary.peer});
  entry.reset();
  notify_changed();
}

void Host::disconnect(std::uint64_t id) {
  auto sessions = sessions_.lock();
  if (auto it = sessions->find(id); it != sessions->end()) it->second.disconnect->notify();
}

void Host::disconnect_all() {
  auto sessions = sessions_.lock();
  for (auto& [id, entry] : *sessions)
    entry.disconnect->notify();
}

zk::Status Host::set_clipboard_shared(std::uint64_t id, bool share) {
  if (clipboard_policy() != settings::ClipboardPolicy::Person) {
    return zk::fail(zk::Error::from_text(
        "This computer's organization decides whether it shares its clipboard."));
  }
  std::string peer;
  {
    auto sessions = sessions_.lock();
    auto it = sessions->find(id);
    if (it == sessions->end()) {
      return zk::fail(zk::Error::from_text("They are no longer connected."));
    }
    SessionEntry& entry = it->second;
    entry.access.clipboard_shared->store(share);
    entry.summary.clipboard = share;
    if (entry.access.protocol >= 16) {
      entry.queue(tc::ClipboardInfo{std::string(zk::proto::kClipboardPlatform), share,
                                    entry.access.clipboard_available->load()});
    }
    entry.queue(tc::Notice{
        share ? "The person at the computer shares its clipboard with you: get it from the "
                "clipboard menu."
              : "The person at the computer stopped sharing its clipboard with you."});
    peer = entry.summary.peer;
  }
  zk::log::info(kLogTarget, "this computer's clipboard is {} with {}",
                share ? "shared" : "no longer shared", peer);
  log_session_event(id, SessionLogKind::Note, peer,
                    share ? "clipboard shared with them" : "clipboard no longer shared");
  notify_changed();
  return {};
}

void Host::log_session_event(std::uint64_t id, SessionLogKind kind, std::string_view who,
                             std::string_view text) {
  log_session_event_string(id, kind, who, std::string(text));
}

void Host::log_session_event_string(std::uint64_t id, SessionLogKind kind, std::string_view who,
                                    std::string text) {
  auto logs = session_logs_.lock();
  if (auto it = logs->find(id); it != logs->end())
    it->second.log->record(kind, who, std::move(text));
}

}  // namespace zorvik::host
