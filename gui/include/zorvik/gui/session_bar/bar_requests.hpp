// The session bar's requests to the host's control service, as tasks on the bar's own runtime:
// the status and board polls that run for its whole life, and one task per command or drawing
// operation. Results reach the frames only through `BarShared`.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/any_io_executor.hpp>

#include "zk/proto/annotate.hpp"
#include "zorvik/gui/session_bar/bar_shared.hpp"
#include "zorvik/host/clock.hpp"

namespace zorvik::gui::session_bar {

struct BarLink {
  std::shared_ptr<BarShared> shared;
  std::shared_ptr<host::Clock> clock;
  // Asks the bar's window for a frame; safe from any thread.
  std::function<void()> repaint;
};

inline constexpr Duration kStatusPeriod = std::chrono::milliseconds(300);
inline constexpr Duration kBoardPeriod = std::chrono::milliseconds(120);

// Started once each; they run until the runtime stops.
void start_status_poll(const boost::asio::any_io_executor& executor, BarLink link);
void start_board_poll(const boost::asio::any_io_executor& executor, BarLink link);

// One command line of the panel; its answer, a status, replaces the bar's at once. A command
// the host does not carry out within 3 s leaves a notice saying what did not happen.
void start_command(const boost::asio::any_io_executor& executor, BarLink link, std::string line);
// One drawing operation made here; what comes back is dropped.
void start_annotate(const boost::asio::any_io_executor& executor, BarLink link,
                    zk::proto::Annotate op);

// A chat line for one session; the status that comes back replaces the bar's, a failure leaves it.
void start_bar_chat(const boost::asio::any_io_executor& executor, BarLink link,
                    std::uint64_t session, std::string text);
// A prepared chat picture for one session; what comes of it is the bar's picture notice: none
// once sent, else the host's reason or why it could not be sent.
void start_bar_image(const boost::asio::any_io_executor& executor, BarLink link,
                     std::uint64_t session, std::string name, std::vector<std::uint8_t> bytes);
// The picture of chat line `seq`, into `BarShared::pictures`: an empty entry when there is none.
void start_picture_fetch(const boost::asio::any_io_executor& executor, BarLink link,
                         std::uint64_t seq);

// What did not happen when the host did not answer `line`, e.g. "control was not taken back".
std::string undone_text(std::string_view line);

}  // namespace zorvik::gui::session_bar
