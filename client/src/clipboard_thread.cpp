#include "zk/client/clipboard_thread.hpp"

#include <algorithm>
#include <set>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "zk/base/log.hpp"
#include "zk/client/session_shared.hpp"
#include "zk/proto/clipboard.hpp"

namespace zk::client {

namespace {

constexpr const char* kClip = "zk_client::clip";
namespace to_host = proto::to_host;
namespace req = clipboard_requests;

constexpr std::uint16_t kOnDemandProtocol = 16;

constexpr std::string_view kSendingLabel = "Sending your clipboard";
constexpr std::string_view kPastingLabel = "Pasting your clipboard";
constexpr std::string_view kGettingLabel = "Getting their clipboard";

bool rich_platform(const std::optional<std::string>& host, std::string_view local) {
  return host && *host == local && *host != "android" && *host != "other";
}

class ClipboardThread {
 public:
  explicit ClipboardThread(ClipboardThreadInputs inputs) : in_(std::move(inputs)) {}

  void run() {
    platform_ = in_.clipboard->platform();
    on_demand_ = in_.host_protocol >= kOnDemandProtocol;
    {
      auto state = in_.shared->clipboard_state.lock();
      state->mode = in_.mode;
      state->host_on_demand = on_demand_;
    }
    if (on_demand_ && in_.mode != kClipboardOff)
      in_.outgoing.push(to_host::ClipboardSetup{platform_, in_.mode == kClipboardBothWays});

    while (!in_.outgoing.closed()) {
      auto request = in_.requests.pop_wait_for(in_.poll);
      if (request) {
        std::visit([this](auto& r) { handle(r); }, *request);
      } else if (in_.requests.disconnected()) {
        return;
      } else {
        poll();
      }
      expire_progress();
    }
  }

 private:
  struct Facts {
    bool may_control = false;
    bool host_shares = false;
  };
  Facts facts() {
    auto state = in_.shared->clipboard_state.lock();
    return {state->may_control, state->host_shares};
  }

  void notice(std::string text) { in_.shared->push_event(events::Notice{std::move(text)}); }

  void set_progress(std::string_view label, std::uint64_t total) {
    in_.shared->clipboard_state.lock()->progress =
        ClipboardProgress{std::string(label), 0, total, in_.clock->now()};
  }
  void clear_progress() { in_.shared->clipboard_state.lock()->progress.reset(); }

  void expire_progress() {
    const auto now = in_.clock->now();
    auto state = in_.shared->clipboard_state.lock();
    if (state->progress && now - state->progress->started > kClipboardProgressLimit)
      state->progress.reset();
  }

  bool sends() const { return clipboard_mode_sends(in_.mode); }
  bool receives() const { return clipboard_mode_receives(in_.mode); }

  void poll() {
    const Facts f = facts();
    if (!on_demand_) {
      if (sends() && f.may_control) {
        if (auto text = in_.clipboard->take_new_text())
          in_.outgoing.push(to_host::ClipboardText{std::move(*text)});
      }
      return;
    }
    if (in_.mode != kClipboardBothWays || !f.host_shares || !f.may_control ||
        !in_.clipboard->changed())
      return;
    if (auto content = in_.clipboard->read()) {
      log::debug(kClip, "clipboard: kept in step, sending {}", content->richest_part());
      // Not pending: a send that keeps the two in step succeeds silently.
      (void)send_local_clipboard(*content, kNoPasteKey, proto::next_clipboard_transfer_id(),
                                 kSendingLabel);
    }
  }

  void handle(req::Action& r) {
    switch (r.action) {
      case 0:
        send_mine();
        break;
      case 1:
        get_theirs();
        break;
      case 2:
        empty_both();
        break;
      case 3:
        if (on_demand_) in_.outgoing.push(to_host::AskClipboard{});
        break;
      default:
        break;
    }
  }

  void send_mine() {
    if (!sends()) return notice("Sending your clipboard is off in Settings (Clipboard).");
    if (!facts().may_control)
      return notice("Your clipboard can go to theirs while you control the computer.");
    auto content = in_.clipboard->read();
    if (!content) return notice("Your clipboard is empty.");
    if (on_demand_) {
      const std::uint32_t id = proto::next_clipboard_transfer_id();
      if (send_local_clipboard(*content, kNoPasteKey, id, kSendingLabel)) pending_.insert(id);
      return;
    }
    // An older host takes plain text only.
    if (content->text && !content->text->empty()) {
      in_.outgoing.push(to_host::ClipboardText{std::move(*content->text)});
      notice("Your clipboard's text is on theirs now.");
    }
  }

  void get_theirs() {
    if (!receives()) return notice("Getting their clipboard is off in Settings (Clipboard).");
    if (!on_demand_)
      return notice(
          "Their Zorvik is too old to send its clipboard on demand: it needs 0.41 or later.");
    if (!facts().host_shares)
      return notice("They do not share their clipboard: ask for it in the clipboard menu.");
    set_progress(kGettingLabel, 0);
    const std::uint32_t id = proto::next_clipboard_transfer_id();
    fetches_.insert(id);
    (void)in_.bulk.push_wait(to_host::GetClipboard{id});
  }

  void empty_both() {
    const bool cleared = in_.clipboard->clear();
    const bool theirs_too = facts().may_control && on_demand_;
    if (theirs_too) (void)in_.bulk.push_wait(to_host::ClearClipboard{});
    if (!cleared) return notice("Your clipboard could not be emptied.");
    notice(theirs_too ? "Both clipboards are empty now."
                      : "Your clipboard is empty now (theirs can be emptied while you control the "
                        "computer).");
  }

  void handle(req::Paste& r) {
    if (on_demand_ && facts().may_control && sends()) {
      if (auto content = in_.clipboard->read();
          content && send_local_clipboard(*content, r.key, r.id, kPastingLabel))
        return;  // the host's answer releases the paste
    }
    in_.paste_answers.push(PasteAnswer{r.id, 0});
  }

  void handle(req::HostClipboardInfo& r) {
    auto state = in_.shared->clipboard_state.lock();
    state->rich_formats = rich_platform(r.platform, platform_);
    state->host_platform = std::move(r.platform);
    state->host_shares = r.shares;
    state->host_has_clipboard = r.has_clipboard;
  }

  void handle(req::Arrived& r) {
    // A host clipboard is taken only when this thread asked for it and the setting receives,
    // or, without an id, when both sides keep their clipboards in step.
    const bool asked = r.id != 0 && receives() && fetches_.erase(r.id) > 0;
    const bool in_step = r.id == 0 && in_.mode == kClipboardBothWays;
    if (!asked && !in_step) {
      log::debug(kClip, "clipboard: refused a clipboard this computer did not ask for (id {})",
                 r.id);
      return;
    }
    if (!in_.clipboard->write(r.content)) {
      notice("Their clipboard could not be put on yours.");
    } else if (r.id != 0) {
      notice(fmt::format("Their clipboard ({}) is on yours now.", r.content.richest_part()));
    }
    clear_progress();
  }

  void handle(req::HostText& r) {
    if (receives()) in_.clipboard->set_text(r.text);
  }

  void handle(req::TransferResult& r) {
    clear_progress();
    fetches_.erase(r.id);
    if (pending_.erase(r.id) > 0) {
      if (r.ok) {
        notice("Your clipboard is on theirs now.");
      } else if (r.text) {
        notice(std::move(*r.text));
      }
    } else if (!r.ok && r.text) {
      notice(std::move(*r.text));
    }
  }

  void handle(req::Progress& r) {
    auto state = in_.shared->clipboard_state.lock();
    if (state->progress) {
      state->progress->done = r.done;
      state->progress->total = std::max(r.total, r.done);
    }
  }

  // True when the clipboard went out.
  bool send_local_clipboard(const proto::ClipboardContent& content, std::uint8_t paste_key,
                            std::uint32_t id, std::string_view label) {
    std::string host_platform;
    {
      auto state = in_.shared->clipboard_state.lock();
      if (!state->may_control) return false;
      host_platform = state->host_platform.value_or("other");
    }
    const proto::ClipboardContent filtered = content.for_peer(platform_, host_platform);
    if (filtered.nothing_to_send()) return false;
    const std::vector<std::uint8_t> encoded = proto::encode_clipboard_content(filtered);
    if (encoded.size() > proto::kClipboardMax) {
      notice(proto::controller_clipboard_too_large_text(encoded.size()));
      return false;
    }
    set_progress(label, encoded.size());

    // One piece copied at a time, so that no second copy of the whole waits for the network.
    auto ranges = proto::chunk_ranges(0, encoded.size(), proto::kClipboardChunk);
    if (ranges.empty()) ranges.push_back({0, 0});
    const auto count = static_cast<std::uint32_t>(ranges.size());
    std::uint64_t queued = 0;
    for (std::uint32_t index = 0; index < count; ++index) {
      auto pieces =
          proto::collect_clipboard_chunks(encoded, std::span(&ranges[index], 1), index, count);
      std::optional<proto::Key> key;
      if (paste_key != kNoPasteKey && proto::is_last_clipboard_piece(index, count))
        key = static_cast<proto::Key>(paste_key);
      if (!in_.bulk.push_wait(
              to_host::ClipboardChunk{id, index, count, key, std::move(pieces.front().data)}))
        return false;
      queued += ranges[index].length;
      auto state = in_.shared->clipboard_state.lock();
      if (state->progress) state->progress->done = queued;
    }
    log::debug(kClip, "clipboard: sent {} ({} bytes){}", filtered.richest_part(), encoded.size(),
               paste_key != kNoPasteKey ? " to paste" : "");
    return true;
  }

  ClipboardThreadInputs in_;
  std::string platform_;
  bool on_demand_ = false;
  // Clipboards sent by "send mine" whose answer has not come.
  std::set<std::uint32_t> pending_;
  // Host clipboards this thread asked for and has not received.
  std::set<std::uint32_t> fetches_;
};

}  // namespace

void client_clipboard_loop(ClipboardThreadInputs inputs) {
  ClipboardThread thread(std::move(inputs));
  thread.run();
}

}  // namespace zk::client
