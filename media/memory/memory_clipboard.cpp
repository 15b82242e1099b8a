#include "zk/media/memory_clipboard.hpp"

#include <utility>

namespace zk::media {

Result<std::string> MemoryClipboardLayer::get_text() {
  if (board_->get_text_failure) return fail(Error::from_text(*board_->get_text_failure));
  if (!board_->text) return fail(Error::from_text("the clipboard holds no text"));
  return *board_->text;
}

Result<std::string> MemoryClipboardLayer::get_html() {
  if (board_->get_html_failure) return fail(Error::from_text(*board_->get_html_failure));
  Result<std::string> html = fail(Error::from_text("the clipboard holds no formatted text"));
  if (board_->html) html = *board_->html;
  if (board_->after_html_read) board_->after_html_read(*board_);
  return html;
}

Result<RgbaPicture> MemoryClipboardLayer::get_picture() {
  if (board_->get_picture_failure) return fail(Error::from_text(*board_->get_picture_failure));
  if (!board_->picture) return fail(Error::from_text("the clipboard holds no picture"));
  return *board_->picture;
}

Status MemoryClipboardLayer::replace(std::optional<std::string> text,
                                     std::optional<std::string> html,
                                     std::optional<RgbaPicture> picture) {
  if (board_->put_failure) return fail(Error::from_text(*board_->put_failure));
  board_->text = std::move(text);
  board_->html = std::move(html);
  board_->picture = std::move(picture);
  ++board_->sequence;
  ++board_->puts;
  return {};
}

Status MemoryClipboardLayer::put_text(std::string_view text) {
  return replace(std::string(text), std::nullopt, std::nullopt);
}

Status MemoryClipboardLayer::put_html(std::string_view html, std::optional<std::string_view> text) {
  std::optional<std::string> plain;
  if (text) plain.emplace(*text);
  return replace(std::move(plain), std::string(html), std::nullopt);
}

Status MemoryClipboardLayer::put_picture(const RgbaPicture& picture) {
  return replace(std::nullopt, std::nullopt, picture);
}

Status MemoryClipboardLayer::clear() {
  if (board_->clear_failure) return fail(Error::from_text(*board_->clear_failure));
  board_->text.reset();
  board_->html.reset();
  board_->picture.reset();
  ++board_->sequence;
  ++board_->puts;
  return {};
}

}  // namespace zk::media
