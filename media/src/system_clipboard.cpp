#include "zk/media/system_clipboard.hpp"

#include <utility>

#include "zk/base/log.hpp"
#include "zk/base/unicode_space.hpp"
#include "zk/media/png_decode.hpp"
#include "zk/media/png_encode.hpp"
#include "zk/media/x11_clipboard.hpp"

namespace zk::media {
namespace {

constexpr std::string_view kTarget = "zk_media::clipboard";

Error no_clipboard() {
  return Error::from_text("there is no clipboard here");
}

// A clipboard that keeps changing is taken as the last read found it.
constexpr int kReadAttempts = 3;

proto::ClipboardContent read_parts(ClipboardLayer& layer) {
  proto::ClipboardContent content;
  if (auto text = layer.get_text(); text && !text->empty()) content.text = std::move(*text);
  if (auto html = layer.get_html(); html && !base::trim_unicode_space(*html).empty())
    content.html = std::move(*html);
  if (auto picture = layer.get_picture()) {
    auto png = encode_png(picture->width, picture->height, picture->pixels);
    if (png) {
      content.png = std::move(*png);
    } else {
      log::debug(kTarget, "the picture on the clipboard could not be encoded: {}",
                 png.error().report_text());
    }
  }
  return content;
}

}  // namespace

SystemClipboard SystemClipboard::open() {
  auto layer = open_x11_clipboard(nullptr);
  if (!layer) {
    log::debug(kTarget, "no clipboard: {}", layer.error());
    return SystemClipboard(nullptr);
  }
  return SystemClipboard(std::move(*layer));
}

SystemClipboard::SystemClipboard(std::unique_ptr<ClipboardLayer> layer) : layer_(std::move(layer)) {
  if (layer_) {
    if (auto text = layer_->get_text()) last_text_ = std::move(*text);
  }
  remember_sequence();
}

void SystemClipboard::remember_sequence() {
  last_sequence_ = layer_ ? layer_->sequence_number() : 0;
}

std::optional<proto::ClipboardContent> SystemClipboard::read() {
  if (!layer_) return std::nullopt;
  proto::ClipboardContent content;
  for (int attempt = 1;; ++attempt) {
    const std::uint32_t before = layer_->sequence_number();
    content = read_parts(*layer_);
    last_sequence_ = layer_->sequence_number();
    // The parts are taken one by one: when another program (a clipboard manager, say) took the
    // clipboard in between, they may come from two contents, and the read starts again.
    if (*last_sequence_ == before || attempt == kReadAttempts) break;
  }
  if (!content.text && !content.html && !content.png) return std::nullopt;
  return content;
}

Status SystemClipboard::write(const proto::ClipboardContent& content) {
  if (!layer_) return fail(no_clipboard());
  if (content.html) {
    std::optional<std::string_view> alternative;
    if (content.text) alternative = *content.text;
    if (auto put = layer_->put_html(*content.html, alternative); !put)
      return fail(std::move(put.error()).context("formatted text"));
    last_text_ = content.text;
  } else if (content.text) {
    if (auto put = layer_->put_text(*content.text); !put)
      return fail(std::move(put.error()).context("text"));
    last_text_ = content.text;
  } else if (content.png) {
    auto picture = decode_clipboard_png(*content.png);
    if (!picture) return fail(std::move(picture.error()));
    if (auto put = layer_->put_picture(*picture); !put)
      return fail(std::move(put.error()).context("picture"));
    last_text_.reset();
  } else {
    if (auto cleared = layer_->clear(); !cleared)
      return fail(std::move(cleared.error()).context("emptying it"));
    last_text_.reset();
  }
  remember_sequence();
  return {};
}

Status SystemClipboard::clear() {
  if (!layer_) return fail(no_clipboard());
  if (auto cleared = layer_->clear(); !cleared) return cleared;
  last_text_.reset();
  remember_sequence();
  return {};
}

void SystemClipboard::set_text(const std::string& text) {
  if (layer_) {
    if (auto put = layer_->put_text(text); !put)
      log::debug(kTarget, "clipboard set failed: {}", put.error());
  }
  last_text_ = text;
  remember_sequence();
}

std::optional<std::string> SystemClipboard::text_if_changed() {
  if (!layer_) return std::nullopt;
  auto text = layer_->get_text();
  if (!text || text->empty()) return std::nullopt;
  if (last_text_ && *last_text_ == *text) return std::nullopt;
  last_text_ = *text;
  return std::move(*text);
}

bool clipboard_changed_since(SystemClipboard& clipboard) {
  const std::uint32_t now = clipboard.layer_ ? clipboard.layer_->sequence_number() : 0;
  const bool changed = !clipboard.last_sequence_ || *clipboard.last_sequence_ != now;
  clipboard.last_sequence_ = now;
  return changed;
}

}  // namespace zk::media
