// The chat relay: text and pictures between the person here and one session, pictures from a
// session, notes, the transcripts and the numbered history of the last 50 lines.
#include <fstream>
#include <iterator>

#include <fmt/format.h>

#include "zk/base/log.hpp"
#include "zk/base/utf8.hpp"
#include "zk/proto/messages.hpp"
#include "zk/proto/version.hpp"
#include "zorvik/host/host.hpp"

namespace zorvik::host {

namespace tc = zk::proto::to_controller;

namespace {

// Only the first bytes are looked at: a PNG or JPEG start, and the size limit.
bool acceptable_picture(std::span<const std::uint8_t> bytes) {
  if (bytes.size() > kMaxChatPicture) return false;
  const bool png = bytes.size() >= 4 && bytes[0] == 0x89 && bytes[1] == 0x50 && bytes[2] == 0x4E &&
                   bytes[3] == 0x47;
  const bool jpeg = bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xD8;
  return png || jpeg;
}

void warn_not_kept(std::uint64_t id, const zk::Error& error) {
  zk::log::warn(kLogTarget, "session {}: cannot keep the chat: {}", id, error);
}

}  // namespace

std::string cut_chat_text(std::string text) {
  return zk::base::cut_utf8_chars(std::move(text), kMaxChatChars);
}

Host::Transcript& Host::session_transcript(Transcripts& transcripts, std::uint64_t id,
                                           std::string_view peer) {
  if (auto it = transcripts.find(id); it != transcripts.end()) return it->second;
  Transcript& made = transcripts[id];
  made.store = seams_.chat_store(chat_folder(), peer);
  // The notes that waited for the transcript come first, in the order they were recorded.
  auto pending = pending_notes_.lock();
  if (auto it = pending->find(id); it != pending->end()) {
    std::vector<std::string> notes = std::move(it->second.notes);
    pending->erase(it);
    for (std::string& note : notes)
      keep_note(*made.store, id, peer, std::move(note));
  }
  return made;
}

void Host::keep_note(ChatStore& store, std::uint64_t id, std::string_view peer, std::string text) {
  if (auto kept = store.note(text); !kept) warn_not_kept(id, kept.error());
  ChatLine line;
  line.session = id;
  line.peer = std::string(peer);
  line.text = text;
  line.note = true;
  push_chat(std::move(line));
  send_event(events::Note{std::move(text), id});
}

void Host::push_chat(ChatLine line) {
  auto history = chat_history_.lock();
  line.seq = chat_line_counter_.fetch_add(1) + 1;
  history->push_back(std::move(line));
  while (history->size() > kChatHistoryLines)
    history->pop_front();
}

void Host::push_chat_line(std::uint64_t id, std::string_view peer, std::string text, bool mine,
                          std::optional<std::filesystem::path> picture) {
  ChatLine line;
  line.session = id;
  line.peer = std::string(peer);
  line.text = std::move(text);
  line.mine = mine;
  line.picture = std::move(picture);
  push_chat(std::move(line));
}

std::vector<ChatLine> Host::chat_lines() const {
  auto history = chat_history_.lock();
  return {history->begin(), history->end()};
}

void Host::announce_chat_name() {
  const std::string name = settings_->reading()->display_chat_name().value_or(" ");
  auto sessions = sessions_.lock();
  for (auto& [id, entry] : *sessions)
    if (entry.access.protocol >= 7) entry.queue(tc::ChatName{name});
}

std::string Host::display_name_here() const {
  auto name = settings_->reading()->display_chat_name();
  return name ? std::move(*name) : std::string("the person at this computer");
}

void Host::send_chat(std::uint64_t id, std::string text) {
  text = cut_chat_text(std::move(text));
  std::string peer;
  {
    auto sessions = sessions_.lock();
    auto it = sessions->find(id);
    if (it == sessions->end()) return;
    it->second.queue(tc::Chat{text});
    peer = it->second.summary.peer;
  }
  {
    auto transcripts = transcripts_.lock();
    Transcript& t = session_transcript(*transcripts, id, peer);
    if (auto kept = t.store->message("You", text); !kept) warn_not_kept(id, kept.error());
  }
  push_chat_line(id, peer, text, true, std::nullopt);
  log_session_event_string(id, SessionLogKind::Chat, display_name_here(), std::move(text));
}

void Host::keep_chat_from_session(const events::Chat& chat) {
  {
    auto transcripts = transcripts_.lock();
    Transcript& t = session_transcript(*transcripts, chat.session, chat.peer);
    if (auto kept = t.store->message(chat.peer, chat.text); !kept) {
      warn_not_kept(chat.session, kept.error());
    }
  }
  log_session_event_string(chat.session, SessionLogKind::Chat, chat.peer, chat.text);
  push_chat_line(chat.session, chat.peer, chat.text, false, std::nullopt);
}

void Host::chat_picture_from_viewer(std::uint64_t id, std::string_view peer, std::string_view name,
                                    std::span<const std::uint8_t> bytes) {
  if (!acceptable_picture(bytes)) {
    zk::log::warn(kLogTarget,
                  "session {}: a chat picture that is not a PNG or JPEG, or too large ({} bytes): "
                  "ignored",
                  id, bytes.size());
    return;
  }
  {
    // Every picture a session sends is written to disk: what one session may have kept is
    // bounded, so that a controller cannot fill the disk.
    auto transcripts = transcripts_.lock();
    Transcript& t = session_transcript(*transcripts, id, peer);
    if (t.peer_pictures >= kMaxKeptPicturesPerSession ||
        t.peer_picture_bytes + bytes.size() > kMaxKeptPictureBytesPerSession) {
      zk::log::warn(kLogTarget,
                    "session {}: a chat picture beyond the {} pictures or {} MiB kept of one "
                    "session ({} bytes): ignored",
                    id, kMaxKeptPicturesPerSession, kMaxKeptPictureBytesPerSession >> 20,
                    bytes.size());
      return;
    }
    ++t.peer_pictures;
    t.peer_picture_bytes += bytes.size();
  }
  {
    auto logs = session_logs_.lock();
    if (auto it = logs->find(id); it != logs->end()) it->second.log->add_picture(peer, name, bytes);
  }
  std::optional<std::filesystem::path> path;
  {
    auto transcripts = transcripts_.lock();
    Transcript& t = session_transcript(*transcripts, id, peer);
    auto kept = t.store->picture(peer, name, bytes);
    if (kept) {
      path = std::move(*kept);
    } else {
      warn_not_kept(id, kept.error());
    }
  }
  std::string text = path ? fmt::format("📎 sent a picture: {} (kept in {})", name, path->string())
                          : fmt::format("📎 sent a picture: {} (it could not be kept)", name);
  push_chat_line(id, peer, text, false, path);
  // Straight to the windows: the line is kept already.
  send_event(events::Chat{std::string(peer), std::move(text), id});
}

zk::Status Host::send_picture(std::uint64_t id, std::string name, std::vector<std::uint8_t> bytes) {
  if (!acceptable_picture(bytes)) {
    return zk::fail(zk::Error::from_text("not a PNG or JPEG picture, or too large"));
  }
  std::string peer;
  std::uint16_t protocol = 0;
  {
    auto sessions = sessions_.lock();
    auto it = sessions->find(id);
    if (it == sessions->end()) {
      return zk::fail(zk::Error::from_text("they are no longer connected"));
    }
    peer = it->second.summary.peer;
    protocol = it->second.access.protocol;
  }
  if (protocol < zk::proto::kPicturesToControllerProtocol)
    return zk::fail(zk::Error::from_text(zk::proto::too_old_for_pictures_text(peer)));
  const std::string who = display_name_here();
  {
    auto logs = session_logs_.lock();
    if (auto it = logs->find(id); it != logs->end()) it->second.log->add_picture(who, name, bytes);
  }
  std::optional<std::filesystem::path> path;
  {
    auto transcripts = transcripts_.lock();
    Transcript& t = session_transcript(*transcripts, id, peer);
    auto kept = t.store->picture("You", name, bytes);
    if (kept) {
      path = std::move(*kept);
    } else {
      warn_not_kept(id, kept.error());
    }
  }
  zk::log::info(kLogTarget, "sending a picture in chat to {} ({} bytes)", peer, bytes.size());
  std::string text = path ? fmt::format("📎 sent a picture: {} (kept in {})", name, path->string())
                          : fmt::format("📎 sent a picture: {}", name);
  push_chat_line(id, peer, std::move(text), true, path);
  // Sent even when keeping it failed; a session that has just ended drops it.
  auto sessions = sessions_.lock();
  if (auto it = sessions->find(id); it != sessions->end())
    it->second.queue(tc::ChatPicture{std::move(name), std::move(bytes)});
  return {};
}

std::optional<std::pair<std::string, std::vector<std::uint8_t>>> Host::chat_picture(
    std::uint64_t line) const {
  std::filesystem::path path;
  {
    auto history = chat_history_.lock();
    auto it = std::ranges::find_if(*history, [&](const ChatLine& l) { return l.seq == line; });
    if (it == history->end() || !it->picture) return std::nullopt;
    path = *it->picture;
  }
  if (!path.has_filename()) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  if (in.bad()) return std::nullopt;
  return std::pair{zk::base::utf8_lossy(path.filename().string()), std::move(bytes)};
}

void Host::record_note(std::uint64_t id, std::string_view who, std::string text) {
  text = cut_chat_text(std::move(text));
  log_session_event_string(id, SessionLogKind::Note, who, text);
  auto transcripts = transcripts_.lock();
  if (auto it = transcripts->find(id); it != transcripts->end()) {
    keep_note(*it->second.store, id, who, std::move(text));
    return;
  }
  auto pending = pending_notes_.lock();
  PendingNotes& waiting = (*pending)[id];
  if (waiting.notes.size() >= kMaxPendingNotes ||
      waiting.bytes + text.size() > kMaxPendingNoteBytes) {
    if (!std::exchange(waiting.overflow_logged, true)) {
      zk::log::warn(kLogTarget,
                    "session {}: more notes than are kept until its chat begins ({} notes, {} "
                    "KiB): later ones are dropped",
                    id, kMaxPendingNotes, kMaxPendingNoteBytes / 1024);
    }
    return;
  }
  waiting.bytes += text.size();
  waiting.notes.push_back(std::move(text));
}

}  // namespace zorvik::host
