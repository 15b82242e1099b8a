// A session's connection log, kept for the organisation that manages this computer: the events
// of one session and its chat pictures, held in memory while the session runs, closed when it
// ends, signed by the enrolled computer and sent once to the organisation's server. Nothing of
// it is ever written to disk, and nothing is sent twice.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zk/client/api_requests.hpp"
#include "zk/net/ticket.hpp"

namespace zorvik::session_log {

inline constexpr std::string_view kLogTarget = "zorvik::session_log";

// The raw bytes of the pictures one log keeps.
inline constexpr std::uint64_t kMaxPictureBytes = 16u << 20;
// What one log keeps of events, so that a peer flooding the chat cannot grow this computer's
// memory or the upload without bound; the event that ends the log is always kept.
inline constexpr std::size_t kMaxEvents = 20000;
inline constexpr std::size_t kMaxEventTextBytes = 8u << 20;
inline constexpr std::string_view kFullNote = "the log is full: later events were not kept";

using Kind = zk::client::SessionLogKind;
using Side = zk::client::SessionLogSide;
using Upload = zk::client::SessionLogUpload;

class SessionLog {
 public:
  // Started now (Unix seconds of `clock`, 0 before 1970), with no events yet.
  explicit SessionLog(zk::net::UnixClock clock = zk::net::system_unix_seconds);

  // Appends an event stamped now.
  void record(Kind kind, std::string_view who, std::string text);
  // Records a picture event and keeps the picture while the log's pictures stay within
  // kMaxPictureBytes; beyond it the event says the picture was not kept.
  void add_picture(std::string_view who, std::string_view name,
                   std::span<const std::uint8_t> bytes);
  // Closes the log with its end event; its events and pictures move into the upload, which has
  // no device proof yet.
  Upload finish(Side side, std::string computer, std::optional<std::string> computer_id,
                std::string peer);

  std::int64_t started() const { return started_; }
  std::uint64_t picture_bytes() const { return picture_bytes_; }
  const std::vector<zk::client::SessionLogEvent>& events() const { return events_; }

 private:
  void append(Kind kind, std::string_view who, std::string text);

  zk::net::UnixClock clock_;
  std::int64_t started_ = 0;
  std::vector<zk::client::SessionLogEvent> events_;
  std::vector<zk::client::SessionLogPicture> pictures_;
  std::uint64_t picture_bytes_ = 0;
  std::size_t text_bytes_ = 0;
  bool full_ = false;
};

// Proves that the computer `device_id` produced the upload: its identity key signs the statement
// of the device, "session-log" and the time now. A key that cannot sign leaves the upload
// without a proof, and it is sent all the same.
void sign_device_proof(Upload& upload, std::string_view device_id, std::string_view identity_secret,
                       const zk::net::UnixClock& clock = zk::net::system_unix_seconds);

}  // namespace zorvik::session_log
