#include "zk/client/clipboard_thread.hpp"

#include <chrono>

namespace zk::client {

void client_clipboard_loop(ClipboardThreadInputs in) {
  while (!in.outgoing.closed()) {
    bool timed_out = false;
    auto request = in.requests.pop_wait_for(std::chrono::milliseconds(300), timed_out);
    if (timed_out) continue;
    if (!request) return;
    if (const auto* paste = std::get_if<clipboard_requests::Paste>(&*request))
      in.paste_answers.push(PasteAnswer{paste->id, 0});
  }
}

}  // namespace zk::client
