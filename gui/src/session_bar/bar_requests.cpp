#include "zorvik/gui/session_bar/bar_requests.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "zk/base/json.hpp"
#include "zk/base/log.hpp"
#include "zorvik/host/control/client.hpp"

namespace zorvik::gui::session_bar {

namespace asio = boost::asio;
namespace control = host::control;

namespace {

constexpr std::string_view kTarget = "zorvik::gui::session_bar";

asio::awaitable<void> status_poll(BarLink link) {
  for (;;) {
    auto status = co_await control::request("bar", link.clock, control::kBarAnswerLimit);
    {
      std::lock_guard lock(link.shared->mutex);
      if (status) {
        link.shared->status = std::move(*status);
        link.shared->failures = 0;
      } else {
        ++link.shared->failures;
      }
    }
    link.repaint();
    co_await link.clock->sleep_for(kStatusPeriod);
  }
}

asio::awaitable<void> board_poll(BarLink link) {
  for (;;) {
    std::uint64_t held = 0;
    {
      std::lock_guard lock(link.shared->mutex);
      held = link.shared->board.seq;
    }
    auto answer = co_await control::exchange("board " + std::to_string(held), link.clock);
    if (answer && *answer != "null") {
      if (auto board = zk::base::from_json<zk::client::annotate::Board>(*answer)) {
        {
          std::lock_guard lock(link.shared->mutex);
          link.shared->board = std::move(*board);
        }
        link.repaint();
      }
    }
    co_await link.clock->sleep_for(kBoardPeriod);
  }
}

asio::awaitable<void> command(BarLink link, std::string line) {
  auto status = co_await control::request(line, link.clock, control::kBarAnswerLimit);
  std::lock_guard lock(link.shared->mutex);
  if (status) {
    link.shared->status = std::move(*status);
    co_return;
  }
  zk::log::info(kTarget, "\"{}\" was not carried out: {:#}", line, status.error());
  link.shared->command_notice =
      CommandNotice{fmt::format("Zorvik did not answer: {}", undone_text(line)), link.clock->now()};
}

asio::awaitable<void> annotate(BarLink link, zk::proto::Annotate op) {
  co_await control::send_annotate(op, link.clock);
}

}  // namespace

std::string undone_text(std::string_view line) {
  if (line.starts_with("bar-control ")) {
    return line.ends_with(" off") ? "control was not taken back" : "control was not given";
  }
  if (line.starts_with("bar-clipboard ")) {
    return line.ends_with(" off") ? "the clipboard is still shared"
                                  : "the clipboard was not shared";
  }
  if (line.starts_with("disconnect ")) return "the session was not ended";
  if (line.starts_with("control-answer ")) return "the question was not answered";
  return "the request was not carried out";
}

void start_status_poll(const asio::any_io_executor& executor, BarLink link) {
  asio::co_spawn(executor, status_poll(std::move(link)), asio::detached);
}

void start_board_poll(const asio::any_io_executor& executor, BarLink link) {
  asio::co_spawn(executor, board_poll(std::move(link)), asio::detached);
}

void start_command(const asio::any_io_executor& executor, BarLink link, std::string line) {
  asio::co_spawn(executor, command(std::move(link), std::move(line)), asio::detached);
}

void start_annotate(const asio::any_io_executor& executor, BarLink link, zk::proto::Annotate op) {
  asio::co_spawn(executor, annotate(std::move(link), std::move(op)), asio::detached);
}

}  // namespace zorvik::gui::session_bar
