#include "zorvik/host/session/clipboard_worker.hpp"

#include <future>
#include <system_error>
#include <thread>

#include "zk/base/log.hpp"
#include "zk/base/thread_name.hpp"

namespace zorvik::host::session {

namespace {

namespace req = clipboard_request;
namespace rep = clipboard_reply;
using zk::proto::ClipboardContent;

constexpr std::string_view kTarget = "zorvik::host::session";
constexpr std::string_view kNotShared =
    "This computer does not share its clipboard with you: ask for it in the clipboard menu.";
constexpr std::string_view kEmpty = "Their clipboard is empty.";

struct Worker {
  HostClipboard& clipboard;
  ClipboardLoopParts& parts;
  std::string peer_platform = "other";
  bool keep_in_step = false;

  bool shared() const { return parts.clipboard_shared->load(); }
  void reply(ClipboardReply r) const { queue_clipboard_reply(parts.replies, std::move(r)); }
  ClipboardContent for_peer(const ClipboardContent& c) const {
    return c.for_peer(zk::proto::kClipboardPlatform, peer_platform);
  }

  void idle() {
    if (!parts.older_controller) {
      if (clipboard.changed() && shared() && keep_in_step) {
        if (auto content = clipboard.read()) reply(rep::ContentToSend{for_peer(*content), 0});
      }
      return;
    }
    auto text = clipboard.take_new_text();
    if (text && shared()) reply(rep::PlainText{std::move(*text)});
  }

  void operator()(req::Write& w) {
    bool written = false;
    if (clipboard.is_present()) {
      if (auto put = clipboard.write(w.content)) {
        written = true;
      } else {
        zk::log::warn(kTarget, "clipboard: cannot write it: {:#}", put.error());
      }
    }
    reply(rep::WriteResult{std::move(w.content.text), w.id, written, w.paste_key});
  }
  void operator()(const req::Send& s) {
    if (!shared()) {
      reply(rep::Notice{std::string(kNotShared), s.id});
      return;
    }
    auto content = clipboard.read();
    if (!content) {
      reply(rep::Notice{std::string(kEmpty), s.id});
      return;
    }
    reply(rep::ContentToSend{for_peer(*content), s.id});
  }
  void operator()(const req::Empty&) { clipboard.clear(); }
  void operator()(req::Platform& p) {
    peer_platform = std::move(p.name);
    keep_in_step = p.keep_in_step;
  }
  void operator()(const req::PlainText& t) { clipboard.set_text(t.text); }
};

}  // namespace

void clipboard_loop(HostClipboard& clipboard, ClipboardLoopParts parts,
                    const std::function<void(bool)>& started) {
  started(clipboard.is_present());
  // What is there now counts as seen: it is not announced as a change.
  (void)clipboard.changed();
  (void)clipboard.take_new_text();
  Worker worker{clipboard, parts};
  for (;;) {
    auto request = parts.requests.pop_wait_for(parts.watch);
    if (request) {
      std::visit(worker, *request);
      continue;
    }
    if (parts.requests.disconnected()) return;
    worker.idle();
  }
}

ClipboardWorker spawn_clipboard_thread(SharedFlag clipboard_shared, bool older_controller,
                                       ClipboardReplySender replies,
                                       ClipboardWorkerOptions options) {
  auto [requests, requests_rx] = zk::base::make_queue<ClipboardRequest>();
  auto answer = std::make_shared<std::promise<bool>>();
  std::future<bool> started = answer->get_future();
  ClipboardLoopParts parts{std::move(requests_rx), std::move(clipboard_shared), older_controller,
                           std::move(replies), options.watch};
  auto body = [parts = std::move(parts), answer, open = std::move(options.open)]() mutable {
    std::shared_ptr<HostClipboard> clipboard = shared_clipboard();
    if (!clipboard) {
      clipboard =
          std::make_shared<SystemHostClipboard>(open ? open() : zk::media::SystemClipboard::open());
    }
    clipboard_loop(*clipboard, std::move(parts), [&](bool present) { answer->set_value(present); });
  };
  ClipboardWorker worker;
  try {
    zk::base::spawn_named("zorvik-clipboard", std::move(body)).detach();
  } catch (const std::system_error& e) {
    zk::log::warn(kTarget, "the clipboard worker cannot start: {}", e.what());
    return worker;
  }
  worker.requests.emplace(std::move(requests));
  // A thread that ends before it answers breaks the promise: that reads as no clipboard.
  if (started.wait_for(options.start_limit) == std::future_status::ready) {
    try {
      worker.available = started.get();
    } catch (const std::future_error&) {
      worker.available = false;
    }
  }
  return worker;
}

void send_clipboard_request(const std::optional<ClipboardWorker>& worker,
                            ClipboardRequest request) {
  if (!worker || !worker->requests) return;
  (void)worker->requests->push(std::move(request));
}

void queue_clipboard_reply(const ClipboardReplySender& replies, ClipboardReply reply) {
  (void)replies.push(std::move(reply));
}

}  // namespace zorvik::host::session
