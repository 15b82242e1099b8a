// This computer's clipboard as a session's clipboard thread uses it: the system clipboard, its
// failures logged, its changes told from the clipboard's sequence number.
#pragma once

#include <optional>
#include <string>

#include "zk/client/clipboard_state.hpp"
#include "zk/media/system_clipboard.hpp"

namespace zk::client {

class SessionClipboard final : public zk::client::LocalClipboard {
 public:
  // A clipboard without a layer (no X server) reads as empty and fails every write.
  explicit SessionClipboard(zk::media::SystemClipboard clipboard)
      : clipboard_(std::move(clipboard)) {}

  void set_text(const std::string& text) override;
  std::optional<std::string> take_new_text() override;
  std::optional<zk::proto::ClipboardContent> read() override;
  // Logs "cannot put the remote clipboard on this one: {:#}" when it fails.
  bool write(const zk::proto::ClipboardContent& content) override;
  // Logs "cannot empty the clipboard: {:#}" when it fails.
  bool clear() override;
  // True at the first look, then whenever the sequence number moved since the last look, read
  // or write.
  bool changed() override;
  // "linux".
  std::string platform() override;

 private:
  zk::media::SystemClipboard clipboard_;
  bool looked_ = false;
};

}  // namespace zk::client
