// What a window asks of its controller session, one call a thing: the window names what it
// wants (a key, a chat line, a folder) and never builds the messages the host reads, nor reaches
// into the session's queues and shared record.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "zk/client/client_session.hpp"
#include "zk/client/key_tracker.hpp"
#include "zk/client/session_shared.hpp"
#include "zk/client/viewer_event.hpp"
#include "zk/proto/annotate.hpp"
#include "zk/proto/key.hpp"
#include "zk/proto/quality.hpp"

namespace zk::client {

class SessionPort {
 public:
  SessionPort() = default;
  explicit SessionPort(ClientSession session) : session_(std::move(session)) {}

  // Whether it stands for a session at all.
  bool attached() const { return session_.shared != nullptr; }

  // Input. The pointer's place is a share of the picture's width and height.
  void pointer_to(float x, float y) const;
  void pointer_by(std::int32_t dx, std::int32_t dy) const;
  void button(proto::MouseButton button, bool down) const;
  void scroll(float dx, float dy) const;
  // Through the key tracker: with its modes, a press may be a press and release, or held.
  void key(std::uint8_t key, bool down, KeyOptions options) const;
  void ctrl_alt_del() const;
  // Every key and button the host holds down for this session goes up.
  void release_all() const;
  void skip_key_remaps(bool skip) const;

  // The picture and the sound.
  void quality(proto::Quality quality) const;
  void frame_rate(std::uint32_t fps) const;
  void keyframe() const;
  // Off at 0; the recording may keep it coming while the person hears nothing.
  void sound(std::uint32_t bitrate) const;
  void display(std::uint32_t index) const;

  // Control.
  void ask_for_control() const;
  void answer_question(std::uint32_t id, bool allow) const;
  void files_only() const;
  void keeps_log(std::string keeper) const;

  // Chat and drawing.
  void chat(std::string text) const;
  void chat_picture(std::string name, std::vector<std::uint8_t> data) const;
  void drawing(proto::Annotate annotate) const;

  // The remote terminal.
  void terminal_input(std::vector<std::uint8_t> bytes) const;
  void terminal_size(std::uint16_t cols, std::uint16_t rows) const;

  // Files.
  void list_folder(std::string path) const;
  void fetch(std::uint32_t id, std::string path) const;

  // What the window reads: the protocol the host speaks (0 before it is known), the events
  // since the last call, and the newest picture not yet taken.
  std::uint16_t peer_protocol() const;
  std::deque<ViewerEvent> events() const;
  std::optional<Picture> newest_picture() const;

 private:
  void send(proto::ControllerToHost message) const;

  ClientSession session_;
};

}  // namespace zk::client
