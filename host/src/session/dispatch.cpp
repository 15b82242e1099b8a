#include "zorvik/host/session/dispatch.hpp"

#include <fmt/format.h>
#include <boost/asio/post.hpp>

#include "session_parts.hpp"
#include "zk/base/log.hpp"
#include "zk/net/handshake_peer_name.hpp"
#include "zk/proto/messages.hpp"
#include "zorvik/host/session/blocking_job.hpp"

namespace zorvik::host::session {

namespace asio = boost::asio;
namespace th = zk::proto::to_host;
namespace tc = zk::proto::to_controller;
namespace input = zk::media::input;
using zk::proto::Key;

namespace {

void note_input_time(HostSession& s) {
  if (s.video) s.video->last_input_ms = s.video->ms_since_start(s.host->clock().now());
}

void pointer_to(HostSession& s, const th::PointerMove& m) {
  if (!s.video) return;
  // Bounds left after a change of the displays go before the move, once input may be applied;
  // until then they wait.
  if (s.input_gate()) {
    if (auto bounds = s.video->take_pending_bounds()) s.send_input(input::SetBounds{*bounds});
  }
  const PixelPosition at = pointer_pixel(m.x, m.y, s.video->capture_rect());
  s.send_input(input::MoveAbs{at.x, at.y});
  s.video->relative_pointer = false;
}

void key(HostSession& s, const th::KeyEvent& m) {
  s.held.key(m.key, m.down);
  if (s.access.in_control->load() && m.key == Key::Escape && m.down && task_manager_chord(s.held)) {
    zk::log::info(kLogTarget, "Ctrl+Shift+Esc: opening Task Manager");
    if (s.seams->open_task_manager && s.blocking)
      asio::post(s.blocking, s.seams->open_task_manager);
    // This Escape press stays here; its release goes as usual.
    return;
  }
  s.send_input(input::Key{m.key, m.down});
}

void ctrl_alt_del(HostSession& s) {
  if (!s.access.in_control->load()) return;
  if (s.seams->send_ctrl_alt_del && s.seams->send_ctrl_alt_del()) return;
  for (Key k : {Key::Control, Key::Alt, Key::Delete})
    s.send_input(input::Key{k, true});
  for (Key k : {Key::Delete, Key::Alt, Key::Control})
    s.send_input(input::Key{k, false});
}

asio::awaitable<zk::Status> drop_sound(HostSession& s) {
  if (!s.sound) co_return zk::Status{};
  // Stopping waits for the sound thread.
  // Named before the wait: g++ 12 destroys a temporary in a coroutine's co_await twice.
  auto stop = [sound = std::move(s.sound)]() mutable { sound.reset(); };
  auto dropped = co_await blocking_job(s.blocking, std::move(stop));
  co_return dropped;
}

asio::awaitable<zk::Status> sound(HostSession& s, std::uint32_t bitrate) {
  if (s.device_kind == zk::proto::DeviceKind::Console || s.login_screen || s.files_only)
    co_return zk::Status{};
  if (s.sound) {
    if (bitrate != 0) {
      s.sound->set_bitrate(bitrate);
      co_return zk::Status{};
    }
    auto dropped = co_await drop_sound(s);
    zk::log::info(kLogTarget, "remote audio stopped");
    co_return dropped;
  }
  if (bitrate == 0) co_return zk::Status{};
  const SoundStarter& start = s.seams->start_sound;
  auto begin = [&start, bitrate,
                messages = s.messages]() -> zk::Result<std::unique_ptr<SoundSharing>> {
    if (!start) return zk::fail(zk::Error::from_text("this build does not share sound"));
    return start(bitrate, messages);
  };
  auto started = co_await blocking_job(s.blocking, std::move(begin));
  if (!started) co_return zk::fail(std::move(started.error()));
  if (!*started) {
    zk::log::warn(kLogTarget, "cannot capture the sound: {:#}", started->error());
    s.queue(tc::Notice{
        fmt::format("The remote computer's sound is unavailable: {:#}", started->error())});
    co_return zk::Status{};
  }
  s.sound = std::move(**started);
  co_return zk::Status{};
}

asio::awaitable<zk::Status> choose_display(HostSession& s, std::uint32_t index) {
  if (index >= s.displays.size()) {
    const SessionSeams& seams = *s.seams;
    auto refreshed =
        co_await blocking_job(s.blocking, [&seams] { return list_wire_displays(seams); });
    // A failed refresh keeps the list known so far.
    if (refreshed && *refreshed) s.displays = std::move(**refreshed);
  }
  if (index < s.displays.size() || (index == 0 && s.displays.empty())) {
    s.selected_display = index;
    if (s.video) {
      s.video->selected_display = index;
      // The display chosen shows at once, whether or not anything on it changes.
      s.video->keyframe_request = true;
    }
    s.queue(tc::DisplayList{s.displays, index});
  }
  co_return zk::Status{};
}

asio::awaitable<zk::Status> files_only(HostSession& s) {
  zk::log::info(kLogTarget, "{}: a session for files only", s.name);
  s.files_only = true;
  s.host->files_only(s.id);
  if (s.video) s.video->stop = true;
  auto dropped = co_await drop_sound(s);
  if (!dropped) co_return dropped;
  if (s.files_permitted && !s.files_without_asking) s.host->ask_file_access(s.id);
  co_return zk::Status{};
}

}  // namespace

zk::Result<std::vector<zk::proto::DisplayInfo>> list_wire_displays(const SessionSeams& seams) {
  if (!seams.open_displays) return std::vector<zk::proto::DisplayInfo>{};
  auto source = seams.open_displays();
  if (!source) return zk::fail(std::move(source.error()));
  auto listed = zk::media::list_displays(**source);
  if (!listed) return zk::fail(std::move(listed.error()));
  return wire_displays(*listed);
}

asio::awaitable<zk::Status> dispatch_message(HostSession& s, std::span<const std::uint8_t> bytes) {
  auto received = zk::proto::receive_from_controller(bytes);
  if (!received.message) {
    if (!received.debug_line.empty()) zk::log::debug(kLogTarget, "{}", received.debug_line);
    co_return zk::Status{};
  }
  co_return co_await dispatch(s, std::move(*received.message));
}

namespace {

// The messages handled at once, without waiting.
struct Immediate {
  HostSession& s;

  void operator()(const th::PointerMove& m) const { pointer_to(s, m); }
  void operator()(const th::PointerButton& m) const {
    s.send_input(input::Button{m.button, m.down});
  }
  void operator()(const th::Scroll& m) const {
    s.send_input(input::Scroll{wheel_notches(m.dx), wheel_notches(m.dy)});
  }
  void operator()(const th::KeyEvent& m) const { key(s, m); }
  void operator()(th::Chat& m) const {
    s.host->post_event(events::Chat{s.name, std::move(m.text), s.id});
  }
  void operator()(const th::SetQuality& m) const {
    if (!s.video) return;
    const auto quality = static_cast<std::uint8_t>(m.quality);
    // A new preset shows at once, as a key picture, even on a screen that does not change.
    if (s.video->quality.exchange(quality) != quality) s.video->keyframe_request = true;
  }
  void operator()(const th::RequestKeyframe&) const {
    if (s.video) s.video->keyframe_request = true;
  }
  void operator()(const th::VideoAck& m) const {
    if (s.video) s.video->ack.on_ack(m.frame, s.host->clock().now());
  }
  void operator()(const th::CtrlAltDel&) const { ctrl_alt_del(s); }
  void operator()(const th::Ping& m) const { s.queue(tc::Pong{m.value}); }
  void operator()(const th::ReleaseAll&) const {
    stop_typing(s);
    s.held.clear();
    s.send_input(input::ReleaseAll{});
  }
  void operator()(const th::SetMaxFps& m) const {
    if (s.video) s.video->frame_rate_limit = frame_rate_limit(m.fps);
    zk::log::debug(kLogTarget, "the controller allows up to {} fps", m.fps);
  }
  void operator()(const th::TerminalInput&) const { no_terminal(); }
  void operator()(const th::TerminalResize&) const { no_terminal(); }
  void operator()(const th::PointerMoveBy& m) const {
    s.send_input(input::MoveRel{m.dx, m.dy});
    if (s.video) s.video->relative_pointer = true;
  }
  void operator()(const th::AskControl&) const { s.host->ask_control(s.id); }
  void operator()(const th::AnswerQuestion& m) const {
    s.host->answer_question(m.id, m.allow, AnsweredBy::controller(s.id));
  }
  void operator()(const th::SkipKeyRemaps& m) const {
    if (!s.host->powertoys() || !s.input) return;
    s.send_input_command(input::SkipKeyRemaps{m.skip});
    zk::log::info(kLogTarget, "{}: keys {} PowerToys remaps", s.name, m.skip ? "skip" : "follow");
  }
  void operator()(const th::ChatPicture& m) const {
    s.host->chat_picture_from_viewer(s.id, s.name, m.name, m.data);
  }
  void operator()(const th::KeepsLog& m) const {
    s.host->record_note(s.id, s.name,
                        fmt::format("🔒 {} keeps a log of this session, its chat included.",
                                    zk::net::sanitize_peer_name(m.keeper)));
  }
  void operator()(th::Annotate& m) const {
    s.host->annotate(AnnotateSource{s.id, s.name}, std::move(m.annotate));
  }
  void operator()(const th::AskClipboard&) const { s.host->ask_clipboard(s.id); }
  // Handled with waits (below) or by the streams.
  template <class Other>
  void operator()(const Other&) const {}

  void no_terminal() const { s.queue(tc::Notice{"Not permitted in this session."}); }
};

}  // namespace

asio::awaitable<zk::Status> dispatch(HostSession& s, zk::proto::ControllerToHost message) {
  if (is_stream_message(message)) co_return co_await handle_stream_message(s, std::move(message));
  switch (message.index()) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 23:
      note_input_time(s);
      break;
    default:
      break;
  }
  if (const auto* choice = std::get_if<th::SelectDisplay>(&message))
    co_return co_await choose_display(s, choice->index);
  if (const auto* request = std::get_if<th::SetSound>(&message))
    co_return co_await sound(s, request->bitrate);
  if (std::holds_alternative<th::FilesOnly>(message)) co_return co_await files_only(s);
  std::visit(Immediate{s}, message);
  co_return zk::Status{};
}

}  // namespace zorvik::host::session
