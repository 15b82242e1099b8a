// This computer's clipboard as one thread of the program uses it: reading it whole, putting a
// received content on it, and telling the clipboard's own changes from the program's.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "zk/base/error.hpp"
#include "zk/media/clipboard_layer.hpp"
#include "zk/proto/clipboard.hpp"

namespace zk::media {

class SystemClipboard {
 public:
  // The X11 clipboard of $DISPLAY; without a display (or an X server) there is no layer.
  static SystemClipboard open();

  // `layer` may be null: no clipboard here. Takes the present text and sequence number, so that
  // what is on the clipboard now is not reported later as a change. Never fails.
  explicit SystemClipboard(std::unique_ptr<ClipboardLayer> layer);

  bool present() const { return layer_ != nullptr; }

  // Text (when not empty), formatted text (when not only white space) and picture (as PNG);
  // nothing when no part could be read. The parts come from one content: when the clipboard
  // changes during the read, it is read again (a few times at most).
  std::optional<proto::ClipboardContent> read();

  // The first that applies: formatted text (with its text as the plain alternative), text,
  // picture, or emptying the clipboard. Failures carry the context "formatted text", "text",
  // "picture" or "emptying it"; a picture that cannot be decoded fails with the decoder's error.
  // "there is no clipboard here" without a layer.
  Status write(const proto::ClipboardContent& content);

  // The layer's own error; "there is no clipboard here" without a layer.
  Status clear();

  // Best effort: a failure is only logged. The text is remembered in every case.
  void set_text(const std::string& text);

  // The clipboard's text when it is not empty and differs from the last text seen or set.
  std::optional<std::string> text_if_changed();

 private:
  friend bool clipboard_changed_since(SystemClipboard& clipboard);
  void remember_sequence();

  std::unique_ptr<ClipboardLayer> layer_;
  std::optional<std::string> last_text_;
  std::optional<std::uint32_t> last_sequence_;
};

// True when the clipboard changed since the record's last operation or check (other programs'
// changes only: the record's own operations store the number after them). Never fails.
bool clipboard_changed_since(SystemClipboard& clipboard);

}  // namespace zk::media
