#include "zk/client/session_clipboard.hpp"

#include "zk/base/log.hpp"

namespace zk::client {

namespace {
constexpr const char* kLog = "zorvik::client";
}  // namespace

void SessionClipboard::set_text(const std::string& text) {
  clipboard_.set_text(text);
}

std::optional<std::string> SessionClipboard::take_new_text() {
  return clipboard_.text_if_changed();
}

std::optional<zk::proto::ClipboardContent> SessionClipboard::read() {
  looked_ = true;
  return clipboard_.read();
}

bool SessionClipboard::write(const zk::proto::ClipboardContent& content) {
  looked_ = true;
  if (auto written = clipboard_.write(content); !written) {
    zk::log::warn(kLog, "cannot put the remote clipboard on this one: {:#}", written.error());
    return false;
  }
  return true;
}

bool SessionClipboard::clear() {
  if (auto cleared = clipboard_.clear(); !cleared) {
    zk::log::warn(kLog, "cannot empty the clipboard: {:#}", cleared.error());
    return false;
  }
  return true;
}

bool SessionClipboard::changed() {
  const bool moved = zk::media::clipboard_changed_since(clipboard_);
  const bool first = !looked_;
  looked_ = true;
  return moved || first;
}

std::string SessionClipboard::platform() {
  return std::string(zk::proto::kClipboardPlatform);
}

}  // namespace zk::client
