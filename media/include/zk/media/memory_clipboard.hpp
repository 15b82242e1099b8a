// An in-memory clipboard for tests: its parts, a change counter, switches that make each
// operation fail, and "another program" that copies onto it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "zk/media/clipboard_layer.hpp"

namespace zk::media {

struct MemoryClipboard {
  std::optional<std::string> text = std::nullopt;
  std::optional<std::string> html = std::nullopt;
  std::optional<RgbaPicture> picture = std::nullopt;
  std::uint32_t sequence = 1;  // every change, the program's own included, moves it

  // When set, the operation fails with this text.
  std::optional<std::string> get_text_failure = std::nullopt;
  std::optional<std::string> get_html_failure = std::nullopt;
  std::optional<std::string> get_picture_failure = std::nullopt;
  std::optional<std::string> put_failure = std::nullopt;
  std::optional<std::string> clear_failure = std::nullopt;

  int puts = 0;  // successful put and clear calls

  // Runs after each read of the formatted text: another program copying in the middle of a read.
  std::function<void(MemoryClipboard&)> after_html_read = nullptr;

  // Another program replaces the content with a text.
  void copy_from_elsewhere(std::string new_text) {
    text = std::move(new_text);
    html.reset();
    picture.reset();
    ++sequence;
  }
};

class MemoryClipboardLayer final : public ClipboardLayer {
 public:
  explicit MemoryClipboardLayer(std::shared_ptr<MemoryClipboard> board)
      : board_(std::move(board)) {}

  Result<std::string> get_text() override;
  Result<std::string> get_html() override;
  Result<RgbaPicture> get_picture() override;
  Status put_text(std::string_view text) override;
  Status put_html(std::string_view html, std::optional<std::string_view> text) override;
  Status put_picture(const RgbaPicture& picture) override;
  Status clear() override;
  std::uint32_t sequence_number() override { return board_->sequence; }

 private:
  Status replace(std::optional<std::string> text, std::optional<std::string> html,
                 std::optional<RgbaPicture> picture);
  std::shared_ptr<MemoryClipboard> board_;
};

}  // namespace zk::media
