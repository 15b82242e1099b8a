#include "zk/client/session_shared.hpp"

#include <fmt/format.h>

namespace zk::client {

void SessionShared::push_event(ViewerEvent event) {
  events.lock()->push_back(std::move(event));
}

void SessionShared::publish_picture(const Picture& picture) {
  last_picture.set(picture);
  auto latest = latest_picture.lock();
  // A picture the window never took still counts for what changed since the one it shows.
  Picture published = picture;
  if (*latest && published.changed_rows) {
    const Picture& untaken = **latest;
    const bool same_size = untaken.width == picture.width && untaken.height == picture.height;
    published.changed_rows =
        untaken.changed_rows && same_size
            ? std::optional(untaken.changed_rows->joined(*picture.changed_rows))
            : std::nullopt;
    // Columns only mean something beside rows; an empty change of rows has none of its own.
    const auto columns = [](const Picture& p) -> std::optional<media::RowSpan> {
      if (p.changed_rows && p.changed_rows->empty()) return media::RowSpan{};
      return p.changed_columns;
    };
    const auto before = columns(untaken), now = columns(picture);
    published.changed_columns = published.changed_rows && before && now
                                    ? std::optional(before->joined(*now))
                                    : std::nullopt;
  }
  *latest = std::move(published);
}

std::deque<ViewerEvent> SessionShared::take_events() {
  std::deque<ViewerEvent> taken;
  events.lock()->swap(taken);
  return taken;
}

std::optional<Picture> SessionShared::take_latest_picture() {
  std::optional<Picture> taken;
  latest_picture.lock()->swap(taken);
  return taken;
}

std::string SessionShared::counters_line() const {
  return fmt::format(
      "frames received={} decoded={} shown={} decode_errors={}, input queued={}, messages "
      "sent={}, sound packets={}",
      frames_received.load(), frames_decoded.load(), frames_shown.load(), decode_errors.load(),
      input_queued.load(), messages_sent.load(), sound_packets.load());
}

}  // namespace zk::client
