#include "zorvik/gui/session_bar/bar_requests.hpp"

#include "zk/base/json.hpp"
#include "zk/base/log.hpp"
#include "zk/base/spawn.hpp"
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
        link.shared->status = std::make_shared<const host::HostStatus>(std::move(*status));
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
    link.shared->status = std::make_shared<const host::HostStatus>(std::move(*status));
    co_return;
  }
  zk::log::info(kTarget, "\"{}\" was not carried out: {:#}", line, status.error());
  link.shared->command_notice =
      CommandNotice{fmt::format("Zorvik did not answer: {}", undone_text(line)), link.clock->now()};
}

asio::awaitable<void> annotate(BarLink link, zk::proto::Annotate op) {
  co_await control::send_annotate(op, link.clock);
}

asio::awaitable<void> bar_chat(BarLink link, std::uint64_t session, std::string text) {
  auto status = co_await control::send_bar_chat(session, std::move(text), link.clock);
  if (!status) {
    zk::log::info(kTarget, "a chat line was not sent: {:#}", status.error());
    co_return;
  }
  {
    std::lock_guard lock(link.shared->mutex);
    link.shared->status = std::make_shared<const host::HostStatus>(std::move(*status));
  }
  link.repaint();
}

asio::awaitable<void> bar_image(BarLink link, std::uint64_t session, std::string name,
                                std::vector<std::uint8_t> bytes) {
  auto reply = co_await control::send_bar_image(session, std::move(name), bytes, link.clock);
  std::optional<std::string> notice;
  if (!reply) {
    notice = fmt::format("The picture could not be sent: {:#}", reply.error());
  } else if (!reply->ok) {
    notice = reply->message;
  }
  {
    std::lock_guard lock(link.shared->mutex);
    link.shared->picture_notice = std::move(notice);
  }
  link.repaint();
}

asio::awaitable<void> picture_fetch(BarLink link, std::uint64_t seq) {
  auto fetched = co_await control::fetch_bar_picture(seq, link.clock);
  std::shared_ptr<const std::pair<std::string, std::vector<std::uint8_t>>> picture;
  if (fetched && *fetched) {
    picture = std::make_shared<const std::pair<std::string, std::vector<std::uint8_t>>>(
        std::move((*fetched)->name), std::move((*fetched)->bytes));
  } else if (!fetched) {
    zk::log::info(kTarget, "the picture of chat line {} could not be fetched: {:#}", seq,
                  fetched.error());
  }
  {
    std::lock_guard lock(link.shared->mutex);
    auto table = std::make_shared<BarShared::PictureTable>(*link.shared->pictures);
    (*table)[seq] = std::move(picture);
    link.shared->pictures = std::move(table);
  }
  link.repaint();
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
  zk::base::spawn(executor, kTarget, "the status poll", status_poll(std::move(link)));
}

void start_board_poll(const asio::any_io_executor& executor, BarLink link) {
  zk::base::spawn(executor, kTarget, "the board poll", board_poll(std::move(link)));
}

void start_command(const asio::any_io_executor& executor, BarLink link, std::string line) {
  zk::base::spawn(executor, kTarget, "a command", command(std::move(link), std::move(line)));
}

void start_annotate(const asio::any_io_executor& executor, BarLink link, zk::proto::Annotate op) {
  zk::base::spawn(executor, kTarget, "a drawing", annotate(std::move(link), std::move(op)));
}

void start_bar_chat(const asio::any_io_executor& executor, BarLink link, std::uint64_t session,
                    std::string text) {
  zk::base::spawn(executor, kTarget, "a chat line",
                  bar_chat(std::move(link), session, std::move(text)));
}

void start_bar_image(const asio::any_io_executor& executor, BarLink link, std::uint64_t session,
                     std::string name, std::vector<std::uint8_t> bytes) {
  zk::base::spawn(executor, kTarget, "a chat picture",
                  bar_image(std::move(link), session, std::move(name), std::move(bytes)));
}

void start_picture_fetch(const asio::any_io_executor& executor, BarLink link, std::uint64_t seq) {
  zk::base::spawn(executor, kTarget, "a picture fetch", picture_fetch(std::move(link), seq));
}

}  // namespace zorvik::gui::session_bar
