// A carrier moves frames, whole byte strings of up to 1,048,576 bytes, between two copies of the
// program: a direct TCP stream (a 32-bit big-endian length, then the bytes) or a relay WebSocket
// (one binary message per frame). It knows nothing of what the frames hold.
//
// A carrier is two halves, used apart from each other so that one task can read while another
// writes. Each half is used by one task at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "zk/base/error.hpp"

namespace zk::net {

inline constexpr std::size_t kMaxFrame = 1048576;
inline constexpr std::size_t kDirectFramesPerTurn = 64;
inline constexpr std::size_t kDirectBytesPerTurn = 1024 * 1024;

using Frame = std::vector<std::uint8_t>;

class CarrierReader {
 public:
  virtual ~CarrierReader() = default;
  // The next frame. A frame longer than `limit` (at most kMaxFrame) fails with "frame too large
  // ({} bytes)"; the handshake passes a small limit so that a peer that has proved nothing cannot
  // make this side hold much memory.
  virtual boost::asio::awaitable<Result<Frame>> read_frame(std::size_t limit) = 0;
  // The same frame as bytes the reader keeps until its next read; the caller may change them
  // (the secure channel decrypts in place). A reader with a buffer of its own saves a copy.
  virtual boost::asio::awaitable<Result<std::span<std::uint8_t>>> read_frame_view(
      std::size_t limit);

 private:
  Frame held_;
};

class CarrierWriter {
 public:
  virtual ~CarrierWriter() = default;
  // On success the frame has been handed to the connection.
  virtual boost::asio::awaitable<Status> write_frame(std::span<const std::uint8_t> frame) = 0;
  // Ends the sending direction; failures are ignored.
  virtual boost::asio::awaitable<void> shutdown() = 0;
};

struct Carrier {
  // Constructors rather than an aggregate: g++ 12 frees a braced aggregate temporary twice when
  // it stands in a co_await expression, and carriers are handed to coroutines.
  Carrier() = default;
  Carrier(std::unique_ptr<CarrierReader> r, std::unique_ptr<CarrierWriter> w)
      : reader(std::move(r)), writer(std::move(w)) {}

  std::unique_ptr<CarrierReader> reader;
  std::unique_ptr<CarrierWriter> writer;

  // A direct carrier over an established TCP stream, with the Nagle delay switched off (when
  // that fails the carrier works all the same). The halves share the one socket; dropping the
  // writer without a shutdown ends the sending direction, and the socket closes when both halves
  // are gone. A reader that finds frames waiting one after the other still lets the runtime run
  // other work every kDirectFramesPerTurn frames or kDirectBytesPerTurn bytes.
  static Carrier direct(boost::asio::ip::tcp::socket socket);

  static boost::asio::awaitable<Result<Frame>> read_frame(CarrierReader& reader,
                                                          std::size_t limit = kMaxFrame) {
    return reader.read_frame(limit);
  }
  static boost::asio::awaitable<Status> write_frame(CarrierWriter& writer,
                                                    std::span<const std::uint8_t> frame) {
    return writer.write_frame(frame);
  }
  static boost::asio::awaitable<void> shutdown(CarrierWriter& writer) { return writer.shutdown(); }
};

// The errors both kinds of carrier give.
Error connection_closed();
Error frame_too_large(std::size_t length);

// "https://" becomes "wss://", "http://" becomes "ws://" (after dropping every trailing '/'),
// then the path is appended as it is.
std::string websocket_url(std::string_view server_url, std::string_view path);

// A given relay URL that starts with "wss://" or "ws://" once trimmed, else the URL built from
// the server URL and the relay path.
std::string relay_url(std::string_view server_url, std::string_view relay_path,
                      const std::optional<std::string>& given_relay_url);

}  // namespace zk::net
