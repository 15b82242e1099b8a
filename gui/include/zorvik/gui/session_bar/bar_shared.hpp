// What the session bar's request tasks hand its frames, behind one mutex held only for copies.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "zk/base/colour_text.hpp"
#include "zk/client/annotate/board.hpp"
#include "zorvik/gui/draw/draw_state.hpp"
#include "zorvik/gui/session_bar/bar_rules.hpp"
#include "zorvik/host/status.hpp"

namespace zorvik::gui::session_bar {

// The bar's drawing tools, drawing as the empty author.
using DrawState = draw::DrawState;

// A command the host did not carry out, shown under the people row for a while.
struct CommandNotice {
  std::string text;
  Instant at;
};
inline constexpr Duration kNoticeShownFor = std::chrono::seconds(5);

struct BarShared {
  std::mutex mutex;
  // Shared, not copied: a frame takes the host's latest status as it stands.
  std::shared_ptr<const host::HostStatus> status;
  // Status requests that failed in a row.
  std::uint32_t failures = 0;
  zk::client::annotate::Board board;
  // Chat pictures by chat line, name and bytes; null records a fetch that failed. Replaced whole
  // when a picture comes, never changed: a frame takes the table without copying it or a picture.
  using PictureTable =
      std::map<std::uint64_t,
               std::shared_ptr<const std::pair<std::string, std::vector<std::uint8_t>>>>;
  std::shared_ptr<const PictureTable> pictures = std::make_shared<const PictureTable>();
  std::optional<std::string> picture_notice;
  std::optional<CommandNotice> command_notice;
};

}  // namespace zorvik::gui::session_bar
