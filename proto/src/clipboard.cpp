#include "zk/proto/clipboard.hpp"

#include <algorithm>
#include <atomic>

#include <fmt/format.h>

namespace zk::proto {

template std::expected<ClipboardContent, CodecError> decode<ClipboardContent>(
    std::span<const std::uint8_t>, std::size_t);

ClipboardContent ClipboardContent::for_peer(std::string_view local_platform,
                                            std::string_view peer_platform) const {
  bool same_known =
      local_platform == peer_platform && local_platform != "other" && local_platform != "android";
  if (same_known) return *this;
  return ClipboardContent{text, std::nullopt, std::nullopt};
}

bool ClipboardContent::nothing_to_send() const {
  return (!text || text->empty()) && !html && !png;
}

std::string_view ClipboardContent::richest_part() const {
  if (png) return "a picture";
  if (html) return "formatted text";
  return "text";
}

std::vector<std::uint8_t> encode_clipboard_content(const ClipboardContent& content) {
  return encode(content);
}

std::vector<ChunkRange> chunk_ranges(std::size_t start, std::size_t length,
                                     std::size_t chunk_size) {
  std::vector<ChunkRange> ranges;
  if (chunk_size == 0) return ranges;
  ranges.reserve(length / chunk_size + 1);
  for (std::size_t done = 0; done < length; done += chunk_size) {
    ranges.push_back({start + done, std::min(chunk_size, length - done)});
  }
  return ranges;
}

std::vector<ClipboardPiece> collect_clipboard_chunks(std::span<const std::uint8_t> encoded,
                                                     std::span<const ChunkRange> pieces,
                                                     std::uint32_t first_index,
                                                     std::uint32_t count) {
  std::vector<ClipboardPiece> out;
  out.reserve(pieces.size());
  std::uint32_t index = first_index;
  for (const auto& range : pieces) {
    auto bytes = encoded.subspan(range.offset, range.length);
    out.push_back({index++, count, {bytes.begin(), bytes.end()}});
  }
  return out;
}

std::optional<std::vector<ClipboardPiece>> clipboard_pieces(std::span<const std::uint8_t> encoded) {
  if (encoded.size() > kClipboardMax) return std::nullopt;
  auto ranges = chunk_ranges(0, encoded.size(), kClipboardChunk);
  if (ranges.empty()) ranges.push_back({0, 0});
  return collect_clipboard_chunks(encoded, ranges, 0, static_cast<std::uint32_t>(ranges.size()));
}

std::uint32_t next_clipboard_transfer_id() {
  static std::atomic<std::uint32_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

ClipboardAssembly::Outcome ClipboardAssembly::fail(std::string text) {
  active_ = false;
  buffer_ = {};
  return Failed{std::move(text)};
}

ClipboardAssembly::Outcome ClipboardAssembly::add_chunk(std::uint32_t id, std::uint32_t index,
                                                        std::uint32_t count,
                                                        std::span<const std::uint8_t> data) {
  if (active_ && index != 0 && id == id_) {
    if (index != received_ || count != count_) return fail(clipboard_missing_part_text());
  } else {
    // Anything else starts over; a piece with index 0 always does, even for the same id.
    buffer_.clear();
    active_ = true;
    id_ = id;
    count_ = count;
    received_ = 0;
    if (index != 0) return fail(clipboard_missing_part_text());
  }
  if (buffer_.size() + data.size() > kClipboardMax) return fail(clipboard_too_large_text());
  buffer_.insert(buffer_.end(), data.begin(), data.end());
  ++received_;
  if (received_ < count_) return Pending{};

  std::vector<std::uint8_t> joined = std::move(buffer_);
  buffer_ = {};
  active_ = false;
  auto content = decode<ClipboardContent>(joined);
  if (!content) return Failed{clipboard_unreadable_text(content.error())};
  return Complete{std::move(*content)};
}

std::string clipboard_missing_part_text() {
  return "a part of the clipboard went missing";
}

std::string clipboard_too_large_text() {
  return fmt::format("the clipboard is larger than {} MB", kClipboardMaxMb);
}

std::string clipboard_unreadable_text(CodecError error) {
  return fmt::format("the clipboard could not be read: {}", codec_error_text(error));
}

std::string controller_clipboard_too_large_text(std::size_t size) {
  return fmt::format("Your clipboard is too large to send ({} MB; at most {} MB).", size >> 20,
                     kClipboardMaxMb);
}

std::string host_clipboard_too_large_text() {
  return fmt::format("Their clipboard is too large to send (at most {} MB).", kClipboardMaxMb);
}

std::string host_clipboard_not_arrived_text(std::string_view failure) {
  return fmt::format("Your clipboard did not arrive: {}.", failure);
}

std::string controller_clipboard_not_arrived_text(std::string_view failure) {
  return fmt::format("Their clipboard did not arrive: {}.", failure);
}

std::string clipboard_received_line(std::string_view session_name, const ClipboardContent& content,
                                    bool to_paste) {
  return fmt::format("{}: their clipboard ({}){}", session_name, content.richest_part(),
                     to_paste ? ", to paste" : "");
}

}  // namespace zk::proto
