// Arbitrary bytes as a chat picture from the host: reading the declared size never reads past
// the bytes, a picture is shown only when it is a PNG or JPEG within the limits, and one shown is
// decoded reduced within the decoding budget.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "zk/client/chat_picture.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  const auto declared = zk::client::declared_picture_size(bytes);
  const bool shown = !zk::client::chat_picture_refusal(bytes).has_value();
  if (!shown) return 0;
  const bool png =
      size >= 4 && data[0] == 0x89 && data[1] == 'P' && data[2] == 'N' && data[3] == 'G';
  const bool jpeg = size >= 2 && data[0] == 0xFF && data[1] == 0xD8;
  if ((!png && !jpeg) || size > zk::client::kChatPictureMaxBytes) std::abort();
  if (declared &&
      std::uint64_t{declared->width} * declared->height > zk::client::kChatPictureMaxPixels)
    std::abort();
  if (auto picture = zk::client::decode_chat_picture_reduced(bytes)) {
    if (std::uint64_t{picture->width} * picture->height > zk::client::kChatDecodePixels ||
        picture->pixels.size() != std::size_t{picture->width} * picture->height * 4)
      std::abort();
  }
  return 0;
}
