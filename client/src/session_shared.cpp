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
    published.changed_rows =
        untaken.changed_rows && untaken.width == picture.width && untaken.height == picture.height
            ? std::optional(untaken.changed_rows->joined(*picture.changed_rows))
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
