// The platform seam of the clipboard: reading and replacing its text, formatted text (HTML) and
// picture, and a number that moves whenever the clipboard changes. X11 selections on Linux; an
// in-memory clipboard in tests. Every failure is a value with a readable message.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "zk/base/error.hpp"
#include "zk/media/h264_common.hpp"

namespace zk::media {

class ClipboardLayer {
 public:
  virtual ~ClipboardLayer() = default;

  // Each fails when the clipboard has no such part or its holder does not give it.
  virtual Result<std::string> get_text() = 0;
  virtual Result<std::string> get_html() = 0;
  virtual Result<RgbaPicture> get_picture() = 0;

  // Each replaces the whole content. `text` is the plain alternative of the formatted text.
  virtual Status put_text(std::string_view text) = 0;
  virtual Status put_html(std::string_view html, std::optional<std::string_view> text) = 0;
  virtual Status put_picture(const RgbaPicture& picture) = 0;
  virtual Status clear() = 0;

  // Moves with every change of the clipboard (the layer may leave out its own); never fails.
  virtual std::uint32_t sequence_number() = 0;
};

}  // namespace zk::media
