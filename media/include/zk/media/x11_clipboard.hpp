// The X11 clipboard: the CLIPBOARD selection, served and read by one process-wide thread with its
// own connection and hidden window. What the program puts on the clipboard stays there (the
// thread keeps answering for it) until another program takes the clipboard, whatever becomes of
// the record that put it there.
#pragma once

#include <chrono>
#include <memory>

#include "zk/base/error.hpp"
#include "zk/media/clipboard_layer.hpp"

namespace zk::media {

struct X11ClipboardOptions {
  // A read gives up when the clipboard's holder sends nothing for this long.
  std::chrono::milliseconds read_limit{1000};
  // A read fails after this long in all, however many pieces the holder trickles; the next
  // request is served then.
  std::chrono::milliseconds whole_read_limit{5000};
};

// `display` null means $DISPLAY. Fails when there is no X server (or it lacks XFIXES). Handles of
// one display share its thread; the options of the first one stay.
Result<std::unique_ptr<ClipboardLayer>> open_x11_clipboard(const char* display,
                                                           X11ClipboardOptions options = {});

}  // namespace zk::media
