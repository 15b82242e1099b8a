// The viewer's H.264 decoder on OpenH264: one packet in, at most one RGBA picture out.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "zk/base/error.hpp"
#include "zk/media/h264_common.hpp"

class ISVCDecoder;

namespace zk::media {

class VideoDecoder {
 public:
  // A decoder with the library's default options; "openh264 decoder: {}" when it cannot be made.
  static zk::Result<VideoDecoder> create();

  ~VideoDecoder();
  VideoDecoder(VideoDecoder&&) noexcept;
  VideoDecoder& operator=(VideoDecoder&&) noexcept;

  // The picture the packet completes, nothing when it completes none yet, or "decode: {}".
  zk::Result<std::optional<RgbaPicture>> decode(std::span<const std::uint8_t> packet);

 private:
  explicit VideoDecoder(ISVCDecoder* decoder);
  void release();
  ISVCDecoder* decoder_ = nullptr;
};

}  // namespace zk::media
