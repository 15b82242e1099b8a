// Clipboards between the two sides: the content record, what of it a peer may get, the cutting
// into pieces of 256 KiB and the reassembly on the receiving side.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <boost/describe/class.hpp>

#include "zk/proto/codec.hpp"

namespace zk::proto {

// Largest `data` of one piece.
inline constexpr std::size_t kClipboardChunk = 262'144;
// Largest encoded content a side sends or accepts (shown as 32 MB).
inline constexpr std::size_t kClipboardMax = 33'554'432;
inline constexpr std::size_t kClipboardMaxMb = kClipboardMax >> 20;

// The platform text this build announces for its clipboard.
inline constexpr std::string_view kClipboardPlatform = "linux";

struct ClipboardContent {
  std::optional<std::string> text;
  std::optional<std::string> html;  // formatted text, in the system's HTML clipboard form
  std::optional<std::vector<std::uint8_t>> png;

  // What to send to a peer: everything when both sides are the same known platform, else only
  // the text (the other side could not use our formatted text or picture).
  ClipboardContent for_peer(std::string_view local_platform, std::string_view peer_platform) const;

  // True when there is nothing worth sending: no text or an empty one, and neither formatted
  // text nor a picture.
  bool nothing_to_send() const;

  // The richest part present, for log lines: "a picture", "formatted text" or "text".
  std::string_view richest_part() const;

  bool operator==(const ClipboardContent&) const = default;
};
BOOST_DESCRIBE_STRUCT(ClipboardContent, (), (text, html, png))

extern template std::expected<ClipboardContent, CodecError> decode<ClipboardContent>(
    std::span<const std::uint8_t>, std::size_t);

std::vector<std::uint8_t> encode_clipboard_content(const ClipboardContent& content);

struct ChunkRange {
  std::size_t offset = 0;
  std::size_t length = 0;
  bool operator==(const ChunkRange&) const = default;
};

// Pieces covering `length` bytes from `start`: all full but the last, none for length 0.
// `chunk_size` must be positive.
std::vector<ChunkRange> chunk_ranges(std::size_t start, std::size_t length, std::size_t chunk_size);

// One piece of a transfer: the fields a ClipboardChunk message carries besides the id and the
// paste key.
struct ClipboardPiece {
  std::uint32_t index = 0;
  std::uint32_t count = 0;
  std::vector<std::uint8_t> data;
  bool operator==(const ClipboardPiece&) const = default;
};

// One piece per range, numbered from `first_index`, each with `count` and a copy of its bytes.
std::vector<ClipboardPiece> collect_clipboard_chunks(std::span<const std::uint8_t> encoded,
                                                     std::span<const ChunkRange> pieces,
                                                     std::uint32_t first_index,
                                                     std::uint32_t count);

// The pieces to send for an encoded content, or nothing when it is above kClipboardMax. An
// empty encoding is one empty piece.
std::optional<std::vector<ClipboardPiece>> clipboard_pieces(std::span<const std::uint8_t> encoded);

// Whether a piece is the last of its transfer; safe for any index and count from the wire.
inline bool is_last_clipboard_piece(std::uint32_t index, std::uint32_t count) {
  return std::uint64_t{index} + 1 == std::uint64_t{count};
}

// The controller's transfer ids, for sending and for asking: one counter for the whole process,
// from 1 up.
std::uint32_t next_clipboard_transfer_id();

// Collects the pieces of one incoming transfer at a time and decodes the whole at the end.
class ClipboardAssembly {
 public:
  struct Pending {};
  struct Complete {
    ClipboardContent content;
  };
  struct Failed {
    std::string text;
  };
  using Outcome = std::variant<Pending, Complete, Failed>;

  Outcome add_chunk(std::uint32_t id, std::uint32_t index, std::uint32_t count,
                    std::span<const std::uint8_t> data);

  bool active() const { return active_; }
  // Bytes of the active transfer received so far.
  std::size_t received_bytes() const { return buffer_.size(); }

 private:
  Outcome fail(std::string text);

  std::vector<std::uint8_t> buffer_;
  bool active_ = false;
  std::uint32_t id_ = 0;
  std::uint32_t count_ = 0;
  std::uint32_t received_ = 0;
};

// Texts of a transfer that went wrong, as the two sides show them.
std::string clipboard_missing_part_text();
std::string clipboard_too_large_text();
std::string clipboard_unreadable_text(CodecError error);
// The controller's own clipboard is above the limit; `size` is its encoded length.
std::string controller_clipboard_too_large_text(std::size_t size);
// The host's answer when its clipboard is above the limit.
std::string host_clipboard_too_large_text();
// The host's answers to a controller's clipboard, and the controller's own message.
inline constexpr std::string_view kClipboardNotInControlText =
    "Only whoever controls the computer can put their clipboard on it.";
inline constexpr std::string_view kClipboardNoClipboardHereText =
    "Your clipboard could not be put on theirs (it has no clipboard here).";
inline constexpr std::string_view kClipboardNotWrittenText =
    "Your clipboard could not be put on theirs.";
std::string host_clipboard_not_arrived_text(std::string_view failure);
std::string controller_clipboard_not_arrived_text(std::string_view failure);
// The host's log line for a controller's clipboard that arrived whole.
std::string clipboard_received_line(std::string_view session_name, const ClipboardContent& content,
                                    bool to_paste);

}  // namespace zk::proto
