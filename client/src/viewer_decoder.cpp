#include "zk/client/viewer_decoder.hpp"

#include <cstring>

#include "zk/base/log.hpp"

namespace zk::client {

namespace {

// The part in which two pictures of one size differ. Rows are compared from both ends: a small
// change costs a look at every row, the rows between its first and last change are not compared.
// Within those rows the columns are found the same way, each row looked at only beyond the
// columns found so far.
struct Differing {
  media::RowSpan rows, columns;
};
Differing differing_part(const std::vector<std::uint8_t>& before,
                         const std::vector<std::uint8_t>& after, std::uint32_t width,
                         std::uint32_t height) {
  const std::size_t row = std::size_t{width} * 4;
  const auto same = [&](std::uint32_t y) {
    return std::memcmp(before.data() + y * row, after.data() + y * row, row) == 0;
  };
  std::uint32_t first = 0;
  while (first < height && same(first))
    ++first;
  if (first == height) return {};
  std::uint32_t end = height;
  while (end > first + 1 && same(end - 1))
    --end;
  const auto span_same = [&](std::uint32_t y, std::uint32_t x0, std::uint32_t x1) {
    const std::size_t at = y * row + std::size_t{x0} * 4;
    return std::memcmp(before.data() + at, after.data() + at, std::size_t{x1 - x0} * 4) == 0;
  };
  // Most rows differ nowhere outside the columns found so far: one comparison of each margin
  // tells, and only a margin that differs is looked through pixel by pixel.
  std::uint32_t left = width, right = 0;
  for (std::uint32_t y = first; y < end; ++y) {
    if (left > 0 && !span_same(y, 0, left)) {
      std::uint32_t x = 0;
      while (span_same(y, x, x + 1))
        ++x;
      left = x;
    }
    const std::uint32_t from = std::max(right, left);
    if (from < width && !span_same(y, from, width)) {
      std::uint32_t r = width;
      while (span_same(y, r - 1, r))
        --r;
      right = r;
    }
  }
  return {{first, end}, {left, std::max(right, left + 1)}};
}

}  // namespace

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

zk::Result<bool> ViewerDecoder::decode_frame(std::uint64_t frame,
                                             std::span<const std::uint8_t> data) {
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
  zk::client::Picture published{pixels, frames_, picture.width, picture.height, frame, {}};
  // The window then uploads only what changed.
  if (previous_.pixels && previous_.width == picture.width && previous_.height == picture.height &&
      previous_.pixels->size() == pixels->size()) {
    const Differing part =
        differing_part(*previous_.pixels, *pixels, picture.width, picture.height);
    published.changed_rows = part.rows;
    published.changed_columns = part.columns;
  }
  previous_ = published;
  shared_->publish_picture(published);
  if (wake_) wake_();
  return true;
}

}  // namespace zk::client
