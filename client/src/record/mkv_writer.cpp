#include "zk/client/record/mkv_writer.hpp"

#include <algorithm>
#include <array>

#include "zk/client/record/h264_units.hpp"

namespace zk::client::record {
namespace {

constexpr std::uint32_t kEbml = 0x1A45DFA3;
constexpr std::uint32_t kSegment = 0x18538067;
constexpr std::uint32_t kVoid = 0xEC;
constexpr std::uint32_t kInfo = 0x1549A966;
constexpr std::uint32_t kTimestampScale = 0x2AD7B1;
constexpr std::uint32_t kDuration = 0x4489;
constexpr std::uint32_t kDateUtc = 0x4461;
constexpr std::uint32_t kTitle = 0x7BA9;
constexpr std::uint32_t kMuxingApp = 0x4D80;
constexpr std::uint32_t kWritingApp = 0x5741;
constexpr std::uint32_t kTracks = 0x1654AE6B;
constexpr std::uint32_t kTrackEntry = 0xAE;
constexpr std::uint32_t kTrackNumber = 0xD7;
constexpr std::uint32_t kTrackUid = 0x73C5;
constexpr std::uint32_t kTrackType = 0x83;
constexpr std::uint32_t kFlagLacing = 0x9C;
constexpr std::uint32_t kLanguage = 0x22B59C;
constexpr std::uint32_t kCodecId = 0x86;
constexpr std::uint32_t kCodecPrivate = 0x63A2;
constexpr std::uint32_t kVideo = 0xE0;
constexpr std::uint32_t kPixelWidth = 0xB0;
constexpr std::uint32_t kPixelHeight = 0xBA;
constexpr std::uint32_t kCodecDelay = 0x56AA;
constexpr std::uint32_t kSeekPreRoll = 0x56BB;
constexpr std::uint32_t kAudio = 0xE1;
constexpr std::uint32_t kSamplingFrequency = 0xB5;
constexpr std::uint32_t kChannels = 0x9F;
constexpr std::uint32_t kCluster = 0x1F43B675;
constexpr std::uint32_t kTimestamp = 0xE7;
constexpr std::uint32_t kSimpleBlock = 0xA3;
constexpr std::uint32_t kCues = 0x1C53BB6B;
constexpr std::uint32_t kCuePoint = 0xBB;
constexpr std::uint32_t kCueTime = 0xB3;
constexpr std::uint32_t kCueTrackPositions = 0xB7;
constexpr std::uint32_t kCueTrack = 0xF7;
constexpr std::uint32_t kCueClusterPosition = 0xF1;
constexpr std::uint32_t kSeekHead = 0x114D9B74;
constexpr std::uint32_t kSeek = 0x4DBB;
constexpr std::uint32_t kSeekId = 0x53AB;
constexpr std::uint32_t kSeekPosition = 0x53AC;

constexpr std::size_t kReserved = 128;
constexpr std::size_t kDurationSize = 11;

// "OpusHead", version 1, two channels, pre-skip 312, 48 kHz, gain 0, mapping family 0.
constexpr std::array<std::uint8_t, 19> kOpusHead = {'O',  'p',  'u',  's',  'H',  'e',  'a',
                                                    'd',  0x01, 0x02, 0x38, 0x01, 0x80, 0xBB,
                                                    0x00, 0x00, 0x00, 0x00, 0x00};

void append_id_bytes(ByteBuffer& out, std::uint32_t id) {
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<std::uint8_t>(id >> shift));
}

// A Void element of exactly `total` bytes (2..128).
void append_void(ByteBuffer& out, std::size_t total) {
  out.push_back(static_cast<std::uint8_t>(kVoid));
  out.push_back(static_cast<std::uint8_t>(0x80 | (total - 2)));
  out.insert(out.end(), total - 2, 0);
}

ByteBuffer ebml_header() {
  ByteBuffer body;
  write_uint_element(body, 0x4286, 1);
  write_uint_element(body, 0x42F7, 1);
  write_uint_element(body, 0x42F2, 4);
  write_uint_element(body, 0x42F3, 8);
  write_text_element(body, 0x4282, "matroska");
  write_uint_element(body, 0x4287, 4);
  write_uint_element(body, 0x4285, 2);
  ByteBuffer out;
  write_element(out, kEbml, body);
  return out;
}

ByteBuffer video_entry(std::span<const std::uint8_t> codec_private, std::uint32_t width,
                       std::uint32_t height) {
  ByteBuffer body;
  write_uint_element(body, kTrackNumber, kVideoTrack);
  write_uint_element(body, kTrackUid, 1);
  write_uint_element(body, kTrackType, 1);
  write_uint_element(body, kFlagLacing, 0);
  write_text_element(body, kLanguage, "und");
  write_text_element(body, kCodecId, "V_MPEG4/ISO/AVC");
  write_element(body, kCodecPrivate, codec_private);
  ByteBuffer video;
  write_uint_element(video, kPixelWidth, width);
  write_uint_element(video, kPixelHeight, height);
  write_element(body, kVideo, video);
  ByteBuffer out;
  write_element(out, kTrackEntry, body);
  return out;
}

ByteBuffer sound_entry() {
  ByteBuffer body;
  write_uint_element(body, kTrackNumber, kSoundTrack);
  write_uint_element(body, kTrackUid, 2);
  write_uint_element(body, kTrackType, 2);
  write_uint_element(body, kFlagLacing, 0);
  write_text_element(body, kLanguage, "und");
  write_text_element(body, kCodecId, "A_OPUS");
  write_element(body, kCodecPrivate, kOpusHead);
  write_uint_element(body, kCodecDelay, 6'500'000);
  write_uint_element(body, kSeekPreRoll, 80'000'000);
  ByteBuffer audio;
  write_float_element(audio, kSamplingFrequency, 48000.0);
  write_uint_element(audio, kChannels, 2);
  write_element(body, kAudio, audio);
  ByteBuffer out;
  write_element(out, kTrackEntry, body);
  return out;
}

}  // namespace

std::int64_t matroska_date(std::chrono::system_clock::time_point when) {
  constexpr std::int64_t k2001 = 978'307'200'000'000'000;
  auto since_1970 = std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch());
  std::int64_t ns = std::max<std::int64_t>(since_1970.count(), 0);
  return ns / 100 * 100 - k2001;
}

Result<MkvWriter> MkvWriter::start(std::unique_ptr<FileWriter> file,
                                   std::span<const std::uint8_t> sps,
                                   std::span<const std::vector<std::uint8_t>> pps,
                                   std::string_view title, std::uint32_t width,
                                   std::uint32_t height,
                                   std::chrono::system_clock::time_point date) {
  const ByteBuffer codec_private = avc_decoder_config(sps, pps);
  MkvWriter writer(BufferedOutput(std::move(file), kMkvBufferSize));
  auto base = writer.out_.position();
  if (!base) return fail(std::move(base.error()));

  ByteBuffer header = ebml_header();
  append_id_bytes(header, kSegment);
  header.push_back(0x01);
  header.insert(header.end(), 7, 0xFF);
  const std::uint64_t segment_data = header.size();
  append_void(header, kReserved);

  const std::uint64_t info_position = header.size();
  ByteBuffer info;
  write_uint_element(info, kTimestampScale, 1'000'000);
  const std::uint64_t duration_in_info = info.size();
  append_void(info, kDurationSize);
  const auto date_bits = static_cast<std::uint64_t>(matroska_date(date));
  std::uint8_t date_body[8];
  for (std::size_t i = 0; i < 8; ++i)
    date_body[i] = static_cast<std::uint8_t>(date_bits >> (8 * (7 - i)));
  write_element(info, kDateUtc, date_body);
  write_text_element(info, kTitle, title);
  write_text_element(info, kMuxingApp, "Zorvik");
  write_text_element(info, kWritingApp, "Zorvik 0.43.0");
  append_ebml_id(header, kInfo);
  append_ebml_size(header, info.size());
  const std::uint64_t duration_place = header.size() + duration_in_info;
  header.insert(header.end(), info.begin(), info.end());

  const std::uint64_t tracks_position = header.size();
  ByteBuffer tracks = video_entry(codec_private, width, height);
  const ByteBuffer sound = sound_entry();
  tracks.insert(tracks.end(), sound.begin(), sound.end());
  write_element(header, kTracks, tracks);

  if (auto w = writer.out_.write(header); !w) return fail(std::move(w.error()));
  if (auto f = writer.out_.flush(); !f) return fail(std::move(f.error()));

  writer.position_ = *base + header.size();
  writer.segment_data_ = *base + segment_data;
  writer.seek_head_place_ = writer.segment_data_;
  writer.info_position_ = *base + info_position;
  writer.duration_place_ = *base + duration_place;
  writer.tracks_position_ = *base + tracks_position;
  writer.width_ = width;
  writer.height_ = height;
  return writer;
}

void MkvWriter::open_cluster(std::uint64_t timecode, bool cue) {
  cluster_time_ = timecode;
  cluster_cue_ = cue;
}

Status MkvWriter::write_block(std::uint8_t track, std::uint64_t timecode, bool keyframe,
                              std::span<const std::uint8_t> payload) {
  std::uint64_t& last = track == kVideoTrack ? last_video_ : last_sound_;
  timecode = std::max(timecode, last);
  last = timecode;

  const bool video_key = track == kVideoTrack && keyframe;
  if (blocks_.empty()) {
    open_cluster(timecode, video_key);
  } else if (video_key) {
    if (auto closed = close_cluster(); !closed) return closed;
    open_cluster(timecode, true);
  } else {
    const auto relative =
        static_cast<std::int64_t>(timecode) - static_cast<std::int64_t>(cluster_time_);
    const bool fits = relative >= -2000 && relative <= 1999 &&
                      blocks_.size() + payload.size() <= kMkvClusterLimit;
    if (!fits) {
      if (auto closed = close_cluster(); !closed) return closed;
      open_cluster(timecode, false);
    }
  }

  const auto relative = static_cast<std::int16_t>(static_cast<std::int64_t>(timecode) -
                                                  static_cast<std::int64_t>(cluster_time_));
  blocks_.push_back(static_cast<std::uint8_t>(kSimpleBlock));
  append_ebml_size(blocks_, payload.size() + 4);
  blocks_.push_back(static_cast<std::uint8_t>(0x80 | track));
  blocks_.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(relative) >> 8));
  blocks_.push_back(static_cast<std::uint8_t>(relative));
  blocks_.push_back(keyframe || track == kSoundTrack ? 0x80 : 0x00);
  blocks_.insert(blocks_.end(), payload.begin(), payload.end());
  return {};
}

Status MkvWriter::close_cluster() {
  if (blocks_.empty()) return {};
  if (cluster_cue_) cues_.push_back({cluster_time_, position_ - segment_data_});
  ByteBuffer timestamp;
  write_uint_element(timestamp, kTimestamp, cluster_time_);
  ByteBuffer head;
  append_ebml_id(head, kCluster);
  append_ebml_size(head, timestamp.size() + blocks_.size());
  head.insert(head.end(), timestamp.begin(), timestamp.end());
  const std::uint64_t length = head.size() + blocks_.size();
  if (auto w = out_.write(head); !w) return w;
  if (auto w = out_.write(blocks_); !w) return w;
  if (auto f = out_.flush(); !f) return f;
  position_ += length;
  blocks_.clear();
  return {};
}

Status MkvWriter::write_at(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  if (auto s = out_.seek(offset); !s) return s;
  if (auto w = out_.write(bytes); !w) return w;
  return out_.flush();
}

Result<std::uint64_t> MkvWriter::finish(std::uint64_t elapsed) {
  auto result = [&]() -> Result<std::uint64_t> {
    if (auto closed = close_cluster(); !closed) return fail(std::move(closed.error()));
    std::optional<std::uint64_t> cues_position;
    if (!cues_.empty()) {
      cues_position = position_;
      ByteBuffer points;
      for (const CueEntry& cue : cues_) {
        ByteBuffer positions;
        write_uint_element(positions, kCueTrack, kVideoTrack);
        write_uint_element(positions, kCueClusterPosition, cue.position);
        ByteBuffer point;
        write_uint_element(point, kCueTime, cue.time);
        write_element(point, kCueTrackPositions, positions);
        write_element(points, kCuePoint, point);
      }
      ByteBuffer cues;
      write_element(cues, kCues, points);
      if (auto w = out_.write(cues); !w) return fail(std::move(w.error()));
      position_ += cues.size();
    }
    if (auto f = out_.flush(); !f) return fail(std::move(f.error()));

    const auto duration = static_cast<double>(std::max({elapsed, last_video_, last_sound_}));
    ByteBuffer duration_element;
    write_float_element(duration_element, kDuration, duration);
    if (auto w = write_at(duration_place_, duration_element); !w) return fail(std::move(w.error()));

    ByteBuffer seeks;
    auto add_seek = [&](std::uint32_t id, std::uint64_t at) {
      ByteBuffer seek;
      ByteBuffer id_bytes;
      append_id_bytes(id_bytes, id);
      write_element(seek, kSeekId, id_bytes);
      write_uint_element(seek, kSeekPosition, at - segment_data_);
      write_element(seeks, kSeek, seek);
    };
    add_seek(kInfo, info_position_);
    add_seek(kTracks, tracks_position_);
    if (cues_position) add_seek(kCues, *cues_position);
    ByteBuffer reserved;
    write_element(reserved, kSeekHead, seeks);
    append_void(reserved, kReserved - reserved.size());
    if (auto w = write_at(seek_head_place_, reserved); !w) return fail(std::move(w.error()));

    const std::uint64_t size = position_ - segment_data_;
    std::array<std::uint8_t, 8> size_field{0x01};
    for (std::size_t i = 1; i < 8; ++i)
      size_field[i] = static_cast<std::uint8_t>(size >> (8 * (7 - i)));
    if (auto w = write_at(segment_data_ - 8, size_field); !w) return fail(std::move(w.error()));

    if (auto s = out_.seek(position_); !s) return fail(std::move(s.error()));
    if (auto f = out_.flush(); !f) return fail(std::move(f.error()));
    return position_;
  }();
  out_.close();
  return result;
}

void MkvWriter::abandon() {
  blocks_.clear();
  out_.close();
}

}  // namespace zk::client::record
