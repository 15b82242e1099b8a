#include "zk/media/openh264_decoder.hpp"

#include <wels/codec_api.h>

#include <cstring>
#include <limits>
#include <utility>

#include "openh264_status.hpp"
#include "zk/base/error_texts.hpp"
#include "zk/media/yuv_i420.hpp"

namespace zk::media {

static_assert(DECODER_OPTION_NUM_OF_FRAMES_REMAINING_IN_BUFFER == 18);

namespace {

RgbaPicture to_rgba(unsigned char* const planes[3], const SBufferInfo& info) {
  const SSysMEMBuffer& buffer = info.UsrData.sSystemBuffer;
  // The decoder pads its planes: rows lie a stride apart, not a width.
  return i420_to_rgba(PlaneView{planes[0], static_cast<std::size_t>(buffer.iStride[0])},
                      PlaneView{planes[1], static_cast<std::size_t>(buffer.iStride[1])},
                      PlaneView{planes[2], static_cast<std::size_t>(buffer.iStride[1])},
                      static_cast<std::uint32_t>(buffer.iWidth),
                      static_cast<std::uint32_t>(buffer.iHeight));
}

}  // namespace

zk::Result<VideoDecoder> VideoDecoder::create() {
  ISVCDecoder* decoder = nullptr;
  if (long rc = WelsCreateDecoder(&decoder); rc != 0 || decoder == nullptr) {
    return zk::fail(
        zk::errors::openh264_decoder_failed(fmt::format("no decoder instance (code {})", rc)));
  }
  SDecodingParam params;
  std::memset(&params, 0, sizeof params);
  params.sVideoProperty.size = sizeof params.sVideoProperty;
  params.sVideoProperty.eVideoBsType = VIDEO_BITSTREAM_DEFAULT;
  if (long rc = decoder->Initialize(&params); rc != 0) {
    WelsDestroyDecoder(decoder);
    return zk::fail(
        zk::errors::openh264_decoder_failed(openh264_result_text(static_cast<int>(rc))));
  }
  return VideoDecoder(decoder);
}

VideoDecoder::VideoDecoder(ISVCDecoder* decoder) : decoder_(decoder) {}

VideoDecoder::~VideoDecoder() {
  release();
}

VideoDecoder::VideoDecoder(VideoDecoder&& other) noexcept
    : decoder_(std::exchange(other.decoder_, nullptr)) {}

VideoDecoder& VideoDecoder::operator=(VideoDecoder&& other) noexcept {
  if (this != &other) {
    release();
    decoder_ = std::exchange(other.decoder_, nullptr);
  }
  return *this;
}

void VideoDecoder::release() {
  if (decoder_ == nullptr) return;
  decoder_->Uninitialize();
  WelsDestroyDecoder(decoder_);
  decoder_ = nullptr;
}

zk::Result<std::optional<RgbaPicture>> VideoDecoder::decode(std::span<const std::uint8_t> packet) {
  if (packet.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    return zk::fail(zk::Error::from_text("decode: the packet is too large"));
  }
  unsigned char* planes[3] = {nullptr, nullptr, nullptr};
  SBufferInfo info;
  std::memset(&info, 0, sizeof info);
  const DECODING_STATE state =
      decoder_->DecodeFrameNoDelay(packet.data(), static_cast<int>(packet.size()), planes, &info);
  if (!openh264_state_is_success(state)) {
    return zk::fail(zk::errors::decode_failed(openh264_decoding_state_text(state)));
  }
  if (info.iBufferStatus != 1) {
    int remaining = 0;
    decoder_->GetOption(DECODER_OPTION_NUM_OF_FRAMES_REMAINING_IN_BUFFER, &remaining);
    if (remaining <= 0) return std::optional<RgbaPicture>{};
    std::memset(&info, 0, sizeof info);
    planes[0] = planes[1] = planes[2] = nullptr;
    const DECODING_STATE flushed = decoder_->FlushFrame(planes, &info);
    if (!openh264_state_is_success(flushed)) {
      return zk::fail(zk::errors::decode_failed(openh264_decoding_state_text(flushed)));
    }
    if (info.iBufferStatus != 1) {
      return zk::fail(zk::Error::from_text(
          "Buffer status invalid, we have outstanding frames but failed to flush them."));
    }
  }
  return std::optional<RgbaPicture>(to_rgba(planes, info));
}

}  // namespace zk::media
