// What a host session's clipboard worker answers, and what the session posts itself in its
// place, on the session's clipboard reply queue.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "zk/proto/clipboard.hpp"
#include "zk/proto/key.hpp"

namespace zorvik::host::session {

namespace clipboard_reply {

// This computer's clipboard for the controller: the answer to a request (its transfer id), or a
// change seen while idle (transfer id 0).
struct ContentToSend {
  zk::proto::ClipboardContent content;
  std::uint32_t id = 0;
  bool operator==(const ContentToSend&) const = default;
};
// The outcome of writing the controller's clipboard here.
struct WriteResult {
  std::optional<std::string> text;
  std::uint32_t id = 0;
  bool written = false;
  std::optional<zk::proto::Key> paste_key;
  bool operator==(const WriteResult&) const = default;
};
// A sentence for the controller instead of a clipboard.
struct Notice {
  std::string text;
  std::uint32_t id = 0;
  bool operator==(const Notice&) const = default;
};
// A text change for a controller below protocol 16.
struct PlainText {
  std::string text;
  bool operator==(const PlainText&) const = default;
};

}  // namespace clipboard_reply

using ClipboardReply = std::variant<clipboard_reply::ContentToSend, clipboard_reply::WriteResult,
                                    clipboard_reply::Notice, clipboard_reply::PlainText>;

}  // namespace zorvik::host::session
