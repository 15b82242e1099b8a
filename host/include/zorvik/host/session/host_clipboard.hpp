// The clipboard a host session's clipboard worker uses: this computer's own, or one clipboard
// kept in this process and shared by every session that uses it.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "zk/base/error.hpp"
#include "zk/media/system_clipboard.hpp"
#include "zk/proto/clipboard.hpp"

namespace zorvik::host::session {

class HostClipboard {
 public:
  virtual ~HostClipboard() = default;
  // Whether there is a clipboard at all (none on the login screen or without a display).
  virtual bool is_present() = 0;
  // The content, or nothing when it is empty.
  virtual std::optional<zk::proto::ClipboardContent> read() = 0;
  virtual zk::Status write(const zk::proto::ClipboardContent& content) = 0;
  // A failure is logged, not passed on.
  virtual void clear() = 0;
  // Whether the clipboard changed since the last look; this look counts as one.
  virtual bool changed() = 0;
  // The text, when the clipboard changed since the last look.
  virtual std::optional<std::string> take_new_text() = 0;
  virtual void set_text(const std::string& text) = 0;
};

// This computer's clipboard, for the thread that made it.
class SystemHostClipboard final : public HostClipboard {
 public:
  explicit SystemHostClipboard(zk::media::SystemClipboard clipboard)
      : clipboard_(std::move(clipboard)) {}
  bool is_present() override { return clipboard_.present(); }
  std::optional<zk::proto::ClipboardContent> read() override { return clipboard_.read(); }
  zk::Status write(const zk::proto::ClipboardContent& content) override;
  void clear() override;
  bool changed() override { return zk::media::clipboard_changed_since(clipboard_); }
  std::optional<std::string> take_new_text() override { return clipboard_.text_if_changed(); }
  void set_text(const std::string& text) override { clipboard_.set_text(text); }

 private:
  zk::media::SystemClipboard clipboard_;
};

// A clipboard of this process, shared by every worker that uses it.
class SharedClipboard final : public HostClipboard {
 public:
  bool is_present() override { return true; }
  std::optional<zk::proto::ClipboardContent> read() override;
  zk::Status write(const zk::proto::ClipboardContent& content) override;
  void clear() override;
  bool changed() override;
  std::optional<std::string> take_new_text() override;
  void set_text(const std::string& text) override;

 private:
  bool changed_locked();

  std::mutex mutex_;
  std::optional<zk::proto::ClipboardContent> content_;
  std::optional<zk::proto::ClipboardContent> last_seen_;
};

// The process's shared clipboard, when one is set: workers started from then on use it instead
// of this computer's clipboard.
void set_shared_clipboard(std::shared_ptr<SharedClipboard> clipboard);
std::shared_ptr<SharedClipboard> shared_clipboard();

}  // namespace zorvik::host::session
