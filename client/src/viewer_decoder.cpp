#include "zk/client/viewer_decoder.hpp"

#include "zk/base/log.hpp"

namespace zk::client {

ViewerDecoder::ViewerDecoder(zk::media::VideoDecoder decoder,
                             std::shared_ptr<zk::client::SessionShared> shared,
                             zk::client::Wake wake)
    : decoder_(std::move(decoder)), shared_(std::move(shared)), wake_(std::move(wake)) {}

zk::Result<std::unique_ptr<ViewerDecoder>> ViewerDecoder::create(
    std::shared_ptr<zk::client::SessionShared> shared, zk::client::Wake wake) {
  auto decoder = zk::media::VideoDecoder::create();
  if (!decoder) return zk::fail(std::move(decoder.error()));
  return std::make_unique<ViewerDecoder>(std::move(*decoder), std::move(shared), std::move(wake));
}

zk::Result<bool> ViewerDecoder::decode_frame(std::span<const std::uint8_t> data) {
  auto decoded = decoder_.decode(data);
  if (!decoded) return zk::fail(std::move(decoded.error()));
  if (!*decoded) return false;
  zk::media::RgbaPicture& picture = **decoded;
  ++frames_;
  if (picture.width != last_width_ || picture.height != last_height_) {
    last_width_ = picture.width;
    last_height_ = picture.height;
    zk::log::info("zorvik::client", "video is {}x{} (frame #{}, {} bytes encoded)", picture.width,
                  picture.height, frames_, data.size());
  }
  // The pixels move into the shared buffer; the window takes them without a copy.
  auto pixels = std::make_shared<const std::vector<std::uint8_t>>(std::move(picture.pixels));
  shared_->publish_picture(
      zk::client::Picture{std::move(pixels), frames_, picture.width, picture.height});
  if (wake_) wake_();
  return true;
}

}  // namespace zk::client
