// The drawing board: every drawing operation passes here, gets its author fixed, changes the
// board and goes on to every other session. A session changes only its own marks and clears
// the board only while it controls.
#include "zk/base/log.hpp"
#include "zorvik/host/host.hpp"

namespace zorvik::host {

namespace {

// Areas are drawn as rectangles by controllers older than this.
constexpr std::uint16_t kAreaProtocol = 18;

bool holds(const Board& board, std::uint64_t id) {
  return std::ranges::any_of(board.marks, [&](const zk::proto::Mark& m) { return m.id == id; });
}

}  // namespace

void Host::annotate(std::optional<AnnotateSource> source, zk::proto::Annotate op) {
  auto* mark = std::get_if<zk::proto::Mark>(&op);
  if (source && mark) mark->author = source->peer;
  // A live pointer is neither kept, nor passed on, nor announced.
  if (std::holds_alternative<zk::proto::Pointer>(op)) return;

  // A mark of this session's own, or one of nobody else's that is not on the board yet.
  bool mark_is_own = false;
  bool mark_taken = false;
  if (source) {
    auto sessions = sessions_.lock();
    const SessionEntry* own = nullptr;
    if (auto it = sessions->find(source->session); it != sessions->end()) own = &it->second;
    auto is_own = [&](std::uint64_t id) { return own && own->drawn_marks.contains(id); };
    if (mark) {
      mark_is_own = is_own(mark->id);
      for (const auto& [id, entry] : *sessions) {
        if (id != source->session && entry.drawn_marks.contains(mark->id)) mark_taken = true;
      }
    } else if (auto* erase = std::get_if<zk::proto::Erase>(&op)) {
      const std::size_t asked = erase->ids.size();
      std::erase_if(erase->ids, [&](std::uint64_t id) { return !is_own(id); });
      if (erase->ids.size() != asked) {
        zk::log::warn(kLogTarget, "session {}: may not erase {} marks drawn by others: ignored",
                      source->session, asked - erase->ids.size());
        if (erase->ids.empty()) return;
      }
    } else {
      // Clear: besides the person here, only the controller may.
      auto access = access_.lock();
      if (access->controller != source->session) {
        zk::log::warn(kLogTarget, "session {}: may not clear the board without control: ignored",
                      source->session);
        return;
      }
    }
  }

  {
    auto board = board_.lock();
    if (source && mark && !mark_is_own && (mark_taken || holds(*board, mark->id))) {
      zk::log::warn(kLogTarget, "session {}: may not change mark {} drawn by someone else: ignored",
                    source->session, mark->id);
      return;
    }
    if (auto applied = board->apply(op); !applied) {
      if (source) {
        zk::log::warn(kLogTarget, "session {}: a drawing beyond the board's limits: {}: ignored",
                      source->session, applied.error());
      } else {
        zk::log::warn(kLogTarget, "a drawing beyond the board's limits: {}: ignored",
                      applied.error());
      }
      return;
    }
  }

  {
    auto sessions = sessions_.lock();
    if (source && mark) {
      if (auto it = sessions->find(source->session); it != sessions->end()) {
        it->second.drawn_marks.insert(mark->id);
      }
    }
    // Each session's list names only marks still on the board, so its farewell erase does too.
    if (const auto* erase = std::get_if<zk::proto::Erase>(&op)) {
      for (auto& [id, entry] : *sessions) {
        for (std::uint64_t gone : erase->ids)
          entry.drawn_marks.erase(gone);
      }
    } else if (std::holds_alternative<zk::proto::Clear>(op)) {
      for (auto& [id, entry] : *sessions)
        entry.drawn_marks.clear();
    }
    for (auto& [id, entry] : *sessions) {
      if (source && id == source->session) continue;
      zk::proto::Annotate copy = op;
      if (auto* m = std::get_if<zk::proto::Mark>(&copy);
          m && m->tool == zk::proto::MarkTool::Area && entry.access.protocol < kAreaProtocol) {
        m->tool = zk::proto::MarkTool::Rectangle;
      }
      entry.relay(zk::proto::to_controller::Annotate{std::move(copy)});
    }
  }
  send_event(events::Board{});
}

Board Host::board() const {
  return *board_.lock();
}

std::optional<Board> Host::board_unless_at(std::optional<std::uint64_t> seq) const {
  auto board = board_.lock();
  if (seq && *seq == board->seq) return std::nullopt;
  return *board;
}

}  // namespace zorvik::host
