#include "zorvik/host/session_log/session_log.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "zk/base/base64.hpp"
#include "zk/client/device_proof.hpp"

namespace zorvik::session_log {

namespace {

std::int64_t now_of(const zk::net::UnixClock& clock) {
  return std::max<std::int64_t>(0, clock());
}

}  // namespace

SessionLog::SessionLog(zk::net::UnixClock clock)
    : clock_(std::move(clock)), started_(now_of(clock_)) {}

void SessionLog::append(Kind kind, std::string_view who, std::string text) {
  text_bytes_ += who.size() + text.size();
  events_.push_back({now_of(clock_), kind, std::string(who), std::move(text)});
}

void SessionLog::record(Kind kind, std::string_view who, std::string text) {
  if (full_) return;
  if (events_.size() + 1 >= kMaxEvents ||
      text_bytes_ + who.size() + text.size() > kMaxEventTextBytes) {
    full_ = true;
    append(Kind::Note, "", std::string(kFullNote));
    return;
  }
  append(kind, who, std::move(text));
}

void SessionLog::add_picture(std::string_view who, std::string_view name,
                             std::span<const std::uint8_t> bytes) {
  if (picture_bytes_ + bytes.size() > kMaxPictureBytes) {
    record(Kind::Picture, who, fmt::format("{} (not kept: the log is full)", name));
    return;
  }
  const bool was_full = full_;
  record(Kind::Picture, who, std::string(name));
  // A picture whose event the log had no room for is not kept either.
  if (was_full || full_) return;
  picture_bytes_ += bytes.size();
  pictures_.push_back({std::string(name), zk::base::base64_encode(bytes)});
}

Upload SessionLog::finish(Side side, std::string computer, std::optional<std::string> computer_id,
                          std::string peer) {
  append(Kind::End, "", "the session ended");
  Upload upload;
  upload.side = side;
  upload.computer = std::move(computer);
  upload.computer_id = std::move(computer_id);
  upload.peer = std::move(peer);
  upload.started_at = started_;
  upload.ended_at = now_of(clock_);
  upload.events = std::move(events_);
  upload.images = std::move(pictures_);
  events_.clear();
  pictures_.clear();
  picture_bytes_ = 0;
  text_bytes_ = 0;
  return upload;
}

void sign_device_proof(Upload& upload, std::string_view device_id, std::string_view identity_secret,
                       const zk::net::UnixClock& clock) {
  auto proof = zk::client::make_device_proof(identity_secret, std::string(device_id), "session-log",
                                             static_cast<std::uint64_t>(now_of(clock)));
  if (proof) upload.device_proof = std::move(*proof);
}

}  // namespace zorvik::session_log
