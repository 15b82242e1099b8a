// The session bar's commands: its status poll and farewell, the drawing board, chat lines and
// pictures, and what the person here decides about the people connected.
#include <fmt/format.h>

#include "handlers.hpp"
#include "zk/base/base64.hpp"
#include "zk/base/error_texts.hpp"
#include "zk/base/log.hpp"
#include "zk/base/unicode_space.hpp"
#include "zk/proto/annotate_json.hpp"
#include "zorvik/host/control/records.hpp"
#include "zorvik/host/control/request_line.hpp"
#include "zorvik/host/control/service.hpp"
#include "zorvik/host/host.hpp"

namespace zorvik::host::control::handlers {

using zk::base::trim_unicode_space;

namespace {

// A session id, one space and the rest; none without the space or the number.
std::optional<std::pair<std::uint64_t, std::string_view>> session_and_rest(
    std::string_view argument) {
  const auto parts = split_at_space(argument);
  if (!parts) return std::nullopt;
  const auto id = parse_u64(parts->first);
  if (!id) return std::nullopt;
  return std::pair{*id, parts->second};
}

}  // namespace

Answer bar(Host& host, std::string_view) {
  host.bar().touch();
  return StatusReply{};
}

Answer bar_bye(Host& host, std::string_view) {
  host.bar().forget();
  // People still connected keep their bar.
  if (!host.status().sessions.empty()) host.bar().ensure_session_bar();
  return StatusReply{};
}

Answer board(Host& host, std::string_view argument) {
  const auto held = parse_u64(trim_unicode_space(argument));
  const std::optional<Board> current = host.board_unless_at(held);
  if (!current) return BareReply{"null"};
  auto text = zk::base::to_json(*current);
  return BareReply{text ? std::move(*text) : std::string()};
}

Answer annotate(Host& host, std::string_view argument) {
  if (auto op = zk::base::from_json<zk::proto::Annotate>(argument)) {
    host.annotate(std::nullopt, std::move(*op));
  }
  return BareReply{};
}

Answer bar_chat(Host& host, std::string_view argument) {
  auto chat = BarChat::deserialize(argument);
  if (chat && !trim_unicode_space(chat->text).empty()) {
    host.send_chat(chat->session, std::move(chat->text));
  }
  return StatusReply{};
}

Answer chat(Host& host, std::string_view argument) {
  const auto parts = session_and_rest(argument);
  if (parts && !trim_unicode_space(parts->second).empty()) {
    host.send_chat(parts->first, std::string(parts->second));
  }
  return StatusReply{};
}

Answer bar_picture(Host& host, std::string_view argument) {
  const auto line = parse_u64(trim_unicode_space(argument));
  if (!line) return BareReply{"null"};
  auto picture = host.chat_picture(*line);
  if (!picture) return BareReply{"null"};
  BarPicture answer;
  answer.name = std::move(picture->first);
  answer.data = zk::base::base64_encode(picture->second);
  return BareReply{BarPicture::serialize(answer)};
}

Answer bar_image(Host& host, std::string_view argument) {
  auto picture = BarPicture::deserialize(argument);
  if (!picture) return failed(zk::errors::bad_picture(picture.error().chained_text()));
  if (!picture->session) return failed(zk::Error::from_text("to whom?"));
  auto bytes = zk::base::decode_base64_standard(picture->data);
  if (!bytes) return failed(std::move(bytes.error()));
  auto sent = host.send_picture(*picture->session, std::move(picture->name), std::move(*bytes));
  if (!sent) return failed(std::move(sent.error()));
  return succeeded("Sent");
}

Answer disconnect(Host& host, std::string_view argument) {
  // Untrimmed: an argument that starts with a space is no session id.
  if (const auto id = parse_u64(argument)) host.disconnect(*id);
  return StatusReply{};
}

Answer bar_control(Host& host, std::string_view argument) {
  const auto parts = session_and_rest(argument);
  if (!parts) return StatusReply{};
  const std::string_view choice = trim_unicode_space(parts->second);
  if (choice == "off") {
    host.take_back_control(parts->first);
  } else if (choice == "on") {
    host.hand_control(parts->first);
  }
  return StatusReply{};
}

Answer bar_clipboard(Host& host, std::string_view argument) {
  const auto parts = session_and_rest(argument);
  if (!parts) return StatusReply{};
  // Any word but "on" stops sharing.
  const bool share = trim_unicode_space(parts->second) == "on";
  if (auto changed = host.set_clipboard_shared(parts->first, share); !changed) {
    zk::log::info(kLogTarget, "the clipboard was not changed: {}", changed.error());
  }
  return StatusReply{};
}

Answer control_answer(Host& host, std::string_view argument) {
  const auto words = zk::base::split_unicode_space(argument);
  if (words.size() < 2) return StatusReply{};
  const auto id = parse_u32(words[0]);
  if (!id) return StatusReply{};
  host.answer_question(*id, words[1] == "yes", AnsweredBy::local());
  return StatusReply{};
}

}  // namespace zorvik::host::control::handlers
