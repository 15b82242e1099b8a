// One Matroska recording file with an H.264 track (1) and an Opus track (2). The header goes
// out at once with a Segment of unknown size and room for the SeekHead; clusters reach the file
// as they close; Cues, Duration, SeekHead and the Segment size are written when the file ends,
// so a file cut short still plays up to its last complete cluster.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "zk/base/error.hpp"
#include "zk/client/record/ebml.hpp"
#include "zk/client/record/file_writer.hpp"

namespace zk::client::record {

inline constexpr std::size_t kMkvBufferSize = 1'048'576;
inline constexpr std::size_t kMkvClusterLimit = 8'388'608;
inline constexpr std::uint8_t kVideoTrack = 1;
inline constexpr std::uint8_t kSoundTrack = 2;

// Nanoseconds from 2001-01-01 UTC to `when` in 100 ns steps; times before 1970 count as 1970.
std::int64_t matroska_date(std::chrono::system_clock::time_point when);

struct CueEntry {
  std::uint64_t time = 0;      // the cluster's timecode, ms
  std::uint64_t position = 0;  // the cluster's offset from the segment data
};

class MkvWriter {
 public:
  // Writes the header and hands it to the file. `date` becomes DateUTC.
  static Result<MkvWriter> start(std::unique_ptr<FileWriter> file,
                                 std::span<const std::uint8_t> sps,
                                 std::span<const std::vector<std::uint8_t>> pps,
                                 std::string_view title, std::uint32_t width, std::uint32_t height,
                                 std::chrono::system_clock::time_point date);

  MkvWriter(MkvWriter&&) noexcept = default;
  MkvWriter& operator=(MkvWriter&&) = delete;
  ~MkvWriter() = default;

  // `payload` is the block's data; a timecode below the track's last one takes the last one.
  Status write_block(std::uint8_t track, std::uint64_t timecode, bool keyframe,
                     std::span<const std::uint8_t> payload);
  Status close_cluster();
  // Ends the file; `elapsed` (ms) is the lower bound of its Duration. Returns the file length.
  // The writer is spent afterwards whatever the outcome, and its file closed.
  Result<std::uint64_t> finish(std::uint64_t elapsed);
  Status write_at(std::uint64_t offset, std::span<const std::uint8_t> bytes);
  // After a failure: hands the buffer to the file where possible, drops the open cluster and
  // closes the file.
  void abandon();

  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  std::uint64_t position() const { return position_; }
  // Bytes of the open cluster's blocks.
  std::size_t open_cluster_bytes() const { return blocks_.size(); }

 private:
  explicit MkvWriter(BufferedOutput out) : out_(std::move(out)) {}
  void open_cluster(std::uint64_t timecode, bool cue);

  BufferedOutput out_;
  ByteBuffer blocks_;
  std::vector<CueEntry> cues_;
  std::uint64_t position_ = 0;
  std::uint64_t segment_data_ = 0;
  std::uint64_t seek_head_place_ = 0;
  std::uint64_t info_position_ = 0;
  std::uint64_t duration_place_ = 0;
  std::uint64_t tracks_position_ = 0;
  std::uint64_t cluster_time_ = 0;
  std::uint64_t last_video_ = 0;
  std::uint64_t last_sound_ = 0;
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
  bool cluster_cue_ = false;
};

}  // namespace zk::client::record
