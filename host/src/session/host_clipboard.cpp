#include "zorvik/host/session/host_clipboard.hpp"

#include "zk/base/log.hpp"

namespace zorvik::host::session {

namespace {

constexpr std::string_view kTarget = "zorvik::host::session";

struct Slot {
  std::mutex mutex;
  std::shared_ptr<SharedClipboard> clipboard;
};

// Left alive on purpose: unjoined worker threads may look at it late.
Slot& slot() {
  static Slot* s = new Slot;
  return *s;
}

}  // namespace

zk::Status SystemHostClipboard::write(const zk::proto::ClipboardContent& content) {
  return clipboard_.write(content);
}

void SystemHostClipboard::clear() {
  if (auto cleared = clipboard_.clear(); !cleared)
    zk::log::warn(kTarget, "cannot empty the clipboard: {:#}", cleared.error());
}

std::optional<zk::proto::ClipboardContent> SharedClipboard::read() {
  std::lock_guard lock(mutex_);
  last_seen_ = content_;
  return content_;
}

zk::Status SharedClipboard::write(const zk::proto::ClipboardContent& content) {
  std::lock_guard lock(mutex_);
  content_ = content;
  last_seen_ = content;
  return {};
}

void SharedClipboard::clear() {
  std::lock_guard lock(mutex_);
  content_.reset();
  last_seen_.reset();
}

bool SharedClipboard::changed_locked() {
  const bool differs = content_ != last_seen_;
  last_seen_ = content_;
  return differs;
}

bool SharedClipboard::changed() {
  std::lock_guard lock(mutex_);
  return changed_locked();
}

std::optional<std::string> SharedClipboard::take_new_text() {
  std::lock_guard lock(mutex_);
  if (!changed_locked() || !content_) return std::nullopt;
  return content_->text;
}

void SharedClipboard::set_text(const std::string& text) {
  (void)write(zk::proto::ClipboardContent{text, std::nullopt, std::nullopt});
}

void set_shared_clipboard(std::shared_ptr<SharedClipboard> clipboard) {
  std::lock_guard lock(slot().mutex);
  slot().clipboard = std::move(clipboard);
}

std::shared_ptr<SharedClipboard> shared_clipboard() {
  std::lock_guard lock(slot().mutex);
  return slot().clipboard;
}

}  // namespace zorvik::host::session
