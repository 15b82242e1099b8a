#include "zk/client/session_port.hpp"

#include <utility>

namespace zk::client {

namespace th = proto::to_host;

void SessionPort::send(proto::ControllerToHost message) const {
  if (attached()) session_.send(std::move(message));
}

void SessionPort::pointer_to(float x, float y) const {
  send(th::PointerMove{x, y});
}
void SessionPort::pointer_by(std::int32_t dx, std::int32_t dy) const {
  send(th::PointerMoveBy{dx, dy});
}
void SessionPort::button(proto::MouseButton button, bool down) const {
  send(th::PointerButton{button, down});
}
void SessionPort::scroll(float dx, float dy) const {
  send(th::Scroll{dx, dy});
}
void SessionPort::key(std::uint8_t key, bool down, KeyOptions options) const {
  if (attached()) session_.send_key(key, down, options);
}
void SessionPort::ctrl_alt_del() const {
  send(th::CtrlAltDel{});
}
void SessionPort::release_all() const {
  send(th::ReleaseAll{});
}
void SessionPort::skip_key_remaps(bool skip) const {
  send(th::SkipKeyRemaps{skip});
}

void SessionPort::quality(proto::Quality quality) const {
  send(th::SetQuality{quality});
}
void SessionPort::frame_rate(std::uint32_t fps) const {
  send(th::SetMaxFps{fps});
}
void SessionPort::keyframe() const {
  send(th::RequestKeyframe{});
}
void SessionPort::sound(std::uint32_t bitrate) const {
  send(th::SetSound{bitrate});
}
void SessionPort::display(std::uint32_t index) const {
  send(th::SelectDisplay{index});
}

void SessionPort::ask_for_control() const {
  send(th::AskControl{});
}
void SessionPort::answer_question(std::uint32_t id, bool allow) const {
  send(th::AnswerQuestion{id, allow});
}
void SessionPort::files_only() const {
  send(th::FilesOnly{});
}
void SessionPort::keeps_log(std::string keeper) const {
  send(th::KeepsLog{std::move(keeper)});
}

void SessionPort::chat(std::string text) const {
  send(th::Chat{std::move(text)});
}
void SessionPort::chat_picture(std::string name, std::vector<std::uint8_t> data) const {
  send(th::ChatPicture{std::move(name), std::move(data)});
}
void SessionPort::drawing(proto::Annotate annotate) const {
  send(th::Annotate{std::move(annotate)});
}

void SessionPort::terminal_input(std::vector<std::uint8_t> bytes) const {
  send(th::TerminalInput{std::move(bytes)});
}
void SessionPort::terminal_size(std::uint16_t cols, std::uint16_t rows) const {
  send(th::TerminalResize{cols, rows});
}

void SessionPort::list_folder(std::string path) const {
  send(th::ListFolder{std::move(path)});
}
void SessionPort::fetch(std::uint32_t id, std::string path) const {
  send(th::Fetch{id, std::move(path)});
}

std::uint16_t SessionPort::peer_protocol() const {
  return attached() ? session_.shared->peer_protocol.load() : 0;
}
std::deque<ViewerEvent> SessionPort::events() const {
  if (!attached()) return {};
  return session_.shared->take_events();
}
std::optional<Picture> SessionPort::newest_picture() const {
  if (!attached()) return std::nullopt;
  return session_.shared->take_latest_picture();
}

}  // namespace zk::client
