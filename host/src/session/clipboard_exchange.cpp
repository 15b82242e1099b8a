// The clipboard between the controller and this computer: the controller's clipboard arrives in
// pieces under the control gate and goes to the clipboard worker (and may be pasted at once);
// this computer's goes back in pieces on the bulk queue; without a clipboard here a paste is
// typed instead.
#include <fmt/format.h>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/this_coro.hpp>

#include "streams_parts.hpp"
#include "zk/base/log.hpp"
#include "zk/net/handshake_peer_name.hpp"
#include "zorvik/host/session/session_io.hpp"

namespace zorvik::host::session {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;
namespace th = zk::proto::to_host;
namespace tc = zk::proto::to_controller;
namespace req = clipboard_request;
namespace rep = clipboard_reply;
namespace input = zk::media::input;

namespace {

// The paste key is held this long.
constexpr Duration kPasteHold = std::chrono::milliseconds(30);
// The most of the controller's platform text that is kept.
constexpr std::size_t kMaxPlatformChars = 32;
constexpr std::string_view kNoClipboardHere =
    "This computer has no clipboard here (the login screen or the text console).";

bool in_control(const HostSession& s) {
  return s.access.in_control->load();
}

bool clipboard_available(const HostSession& s) {
  return s.access.clipboard_available->load();
}

void result(HostSession& s, std::uint32_t id, bool written, bool pasted,
            std::optional<std::string> error = std::nullopt) {
  s.queue(tc::ClipboardResult{id, written, pasted, std::move(error)});
}

void chunk(HostSession& s, th::ClipboardChunk& m) {
  if (!in_control(s)) {
    // A refused transfer gets one answer, on its last piece.
    if (zk::proto::is_last_clipboard_piece(m.index, m.count))
      result(s, m.id, false, false, std::string(zk::proto::kClipboardNotInControlText));
    return;
  }
  auto outcome = s.streams.assembly.add_chunk(m.id, m.index, m.count, m.data);
  if (auto* failed = std::get_if<zk::proto::ClipboardAssembly::Failed>(&outcome)) {
    result(s, m.id, false, false, zk::proto::host_clipboard_not_arrived_text(failed->text));
    return;
  }
  auto* complete = std::get_if<zk::proto::ClipboardAssembly::Complete>(&outcome);
  if (complete == nullptr) return;
  zk::log::debug(
      kLogTarget, "{}",
      zk::proto::clipboard_received_line(s.name, complete->content, m.paste_key.has_value()));
  if (clipboard_available(s)) {
    send_clipboard_request(s.streams.clipboard,
                           req::Write{std::move(complete->content), m.id, m.paste_key});
    return;
  }
  // Nothing to put it on: the text is typed, the rest dropped.
  queue_clipboard_reply(s.clipboard_replies, rep::WriteResult{std::move(complete->content.text),
                                                              m.id, false, m.paste_key});
}

}  // namespace

asio::awaitable<zk::Status> handle_clipboard_message(HostSession& s,
                                                     zk::proto::ControllerToHost message) {
  if (auto* text = std::get_if<th::ClipboardText>(&message)) {
    if (in_control(s))
      send_clipboard_request(s.streams.clipboard, req::PlainText{std::move(text->text)});
  } else if (auto* setup = std::get_if<th::ClipboardSetup>(&message)) {
    // Platform texts are short words; anything else is cut and cleaned before a log line or a
    // comparison sees it.
    setup->platform = zk::net::sanitize_peer_text(setup->platform, kMaxPlatformChars);
    zk::log::info(kLogTarget, "{}: a {} computer{}", s.name, setup->platform,
                  setup->keep_in_step ? ", keeping both clipboards in step" : "");
    send_clipboard_request(s.streams.clipboard,
                           req::Platform{std::move(setup->platform), setup->keep_in_step});
  } else if (auto* piece = std::get_if<th::ClipboardChunk>(&message)) {
    chunk(s, *piece);
  } else if (const auto* get = std::get_if<th::GetClipboard>(&message)) {
    if (clipboard_available(s)) {
      send_clipboard_request(s.streams.clipboard, req::Send{get->id});
    } else {
      result(s, get->id, false, false, std::string(kNoClipboardHere));
    }
  } else if (std::holds_alternative<th::ClearClipboard>(message)) {
    if (in_control(s)) send_clipboard_request(s.streams.clipboard, req::Empty{});
  }
  co_return zk::Status{};
}

namespace {

// Ends once the session is told to end (or its controller fell silent).
asio::awaitable<void> until_ending(HostSession& s) {
  while (!s.signals->ending()) {
    co_await s.wake->wait();
    const auto state = co_await asio::this_coro::cancellation_state;
    if (state.cancelled() != asio::cancellation_type::none) co_return;
  }
}

// Goes on the bulk queue piece by piece, waiting for room; the session handles nothing else
// meanwhile, but gives up once it is to end: a controller that does not read holds no session.
asio::awaitable<void> send_content(HostSession& s, rep::ContentToSend reply) {
  const std::vector<std::uint8_t> encoded = zk::proto::encode_clipboard_content(reply.content);
  auto pieces = zk::proto::clipboard_pieces(encoded);
  if (!pieces) {
    result(s, reply.id, false, false, zk::proto::host_clipboard_too_large_text());
    co_return;
  }
  if (!s.bulk) co_return;
  for (auto& piece : *pieces) {
    HostToController m =
        tc::ClipboardChunk{reply.id, piece.index, piece.count, std::move(piece.data)};
    auto sent = co_await (forward_bounded(*s.bulk, std::move(m)) || until_ending(s));
    // A closed queue, or a session told to end: the rest is dropped.
    if (sent.index() == 1 || !std::get<0>(sent)) co_return;
  }
}

Typist& typist(HostSession& s) {
  if (!s.streams.typist) {
    std::shared_ptr<ThreadClock> clock = s.seams->typing_clock   ? s.seams->typing_clock
                                         : s.seams->thread_clock ? s.seams->thread_clock
                                                                 : steady_thread_clock();
    s.streams.typist = std::make_unique<Typist>(*s.input, s.access.in_control, std::move(clock));
  }
  return *s.streams.typist;
}

asio::awaitable<void> write_result(HostSession& s, rep::WriteResult r) {
  if (!r.paste_key) {
    if (r.written) {
      result(s, r.id, true, false);
    } else {
      result(s, r.id, false, false, std::string(zk::proto::kClipboardNoClipboardHereText));
    }
    co_return;
  }
  // Pasting is input: only while this session still controls the computer.
  if (!s.input_gate()) {
    if (r.written) {
      result(s, r.id, true, false);
    } else {
      result(s, r.id, false, false, std::string(zk::proto::kClipboardNotWrittenText));
    }
    co_return;
  }
  if (r.written) {
    s.send_input(input::Key{*r.paste_key, true});
    co_await s.host->clock().sleep_for(kPasteHold);
    // Let go even when control went meanwhile: no key stays down.
    s.send_input_command(input::Key{*r.paste_key, false});
    result(s, r.id, true, true);
    co_return;
  }
  if (!r.text) {
    result(s, r.id, false, false, std::string(zk::proto::kClipboardNotWrittenText));
    co_return;
  }
  auto left_out = typist(s).type_text(*r.text);
  if (!left_out) {
    zk::log::warn(kLogTarget, "{}: cannot type the paste: {:#}", s.name, left_out.error());
    result(s, r.id, false, false, std::string(zk::proto::kClipboardNotWrittenText));
    co_return;
  }
  std::optional<std::string> note;
  if (*left_out > 0) {
    note = fmt::format(
        "Their computer has no clipboard here, so your text was typed: {} character(s) were left "
        "out (only ASCII can be typed).",
        *left_out);
  }
  // Typed, not put on a clipboard: written stays false.
  result(s, r.id, false, true, std::move(note));
}

}  // namespace

asio::awaitable<zk::Status> handle_clipboard_reply(HostSession& s, ClipboardReply reply) {
  if (auto* content = std::get_if<rep::ContentToSend>(&reply)) {
    co_await send_content(s, std::move(*content));
  } else if (auto* written = std::get_if<rep::WriteResult>(&reply)) {
    co_await write_result(s, std::move(*written));
  } else if (auto* notice = std::get_if<rep::Notice>(&reply)) {
    result(s, notice->id, false, false, std::move(notice->text));
  } else if (auto* text = std::get_if<rep::PlainText>(&reply)) {
    s.queue(tc::ClipboardText{std::move(text->text)});
  }
  co_return zk::Status{};
}

}  // namespace zorvik::host::session
