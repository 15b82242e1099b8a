// What the host state tells the support window, on one unbounded channel that the window drains
// as it draws.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "zk/base/queue.hpp"

namespace zorvik::host {

namespace events {

// What `Host::status` reports changed.
struct Changed {
  bool operator==(const Changed&) const = default;
};
// The drawing board changed.
struct Board {
  bool operator==(const Board&) const = default;
};
// A chat line or chat picture from a session.
struct Chat {
  std::string peer;
  std::string text;
  std::uint64_t session = 0;
  bool operator==(const Chat&) const = default;
};
// A note kept in a session's chat.
struct Note {
  std::string text;
  std::uint64_t session = 0;
  bool operator==(const Note&) const = default;
};
struct Connected {
  std::string peer;
  bool operator==(const Connected&) const = default;
};
struct Disconnected {
  std::string peer;
  bool operator==(const Disconnected&) const = default;
};
// A permission question now waits for the person at the computer.
struct Question {
  std::string asker;
  std::uint32_t id = 0;
  bool operator==(const Question&) const = default;
};

}  // namespace events

using HostEvent = std::variant<events::Changed, events::Board, events::Chat, events::Note,
                               events::Connected, events::Disconnected, events::Question>;

using EventSender = zk::base::Sender<HostEvent>;
using EventReceiver = zk::base::Receiver<HostEvent>;

}  // namespace zorvik::host
