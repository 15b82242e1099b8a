// The session's H.264 decoder as the decode thread uses it: each picture is published to the
// window and wakes it.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "zk/client/environment.hpp"
#include "zk/client/session_shared.hpp"
#include "zk/media/openh264_decoder.hpp"

namespace zk::client {

class ViewerDecoder final : public zk::client::FrameDecoder {
 public:
  ViewerDecoder(zk::media::VideoDecoder decoder, std::shared_ptr<zk::client::SessionShared> shared,
                zk::client::Wake wake);

  // "openh264 decoder: {}" when no decoder can be made.
  static zk::Result<std::unique_ptr<ViewerDecoder>> create(
      std::shared_ptr<zk::client::SessionShared> shared, zk::client::Wake wake);

  zk::Result<bool> decode_frame(std::uint64_t frame, std::span<const std::uint8_t> data) override;

 private:
  zk::media::VideoDecoder decoder_;
  std::shared_ptr<zk::client::SessionShared> shared_;
  zk::client::Wake wake_;
  // The picture published last, to find the rows the next one changes.
  zk::client::Picture previous_;
  std::uint64_t frames_ = 0;
  std::uint32_t last_width_ = 0;
  std::uint32_t last_height_ = 0;
};

}  // namespace zk::client
