// The direct carrier: frames on a TCP stream as a 32-bit big-endian length and the bytes.
#include <algorithm>
#include <array>
#include <memory>
#include <system_error>
#include <tuple>
#include <utility>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "zk/net/carrier.hpp"

namespace zk::net {

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

constexpr auto kNoThrow = asio::as_tuple(asio::use_awaitable);
// Payload buffers of frames longer than the read buffer grow by at most this much per read, so
// an announced length costs memory only as its bytes arrive.
constexpr std::size_t kReadStep = 64 * 1024;

Error io_error(const boost::system::error_code& ec) {
  return Error::from_component(static_cast<std::error_code>(ec));
}

struct EarlyEof {
  std::string message() const { return "early eof"; }
};

// Reads through a buffer, so that a run of small frames costs one system call rather than two
// per frame, and hands out frames that fit the buffer where they lie. The buffer is sized by the
// caller's frame limit: during the handshake it stays small, so that a peer that has proved
// nothing cannot make this side hold much memory.
class DirectReader final : public CarrierReader {
 public:
  explicit DirectReader(std::shared_ptr<tcp::socket> socket) : socket_(std::move(socket)) {}

  asio::awaitable<Result<Frame>> read_frame(std::size_t limit) override {
    auto view = co_await read_frame_view(limit);
    if (!view) co_return fail(std::move(view.error()));
    if (!view->empty() && view->data() == large_.data()) co_return std::move(large_);
    co_return Frame(view->begin(), view->end());
  }

  asio::awaitable<Result<std::span<std::uint8_t>>> read_frame_view(std::size_t limit) override {
    limit = std::min(limit, kMaxFrame);
    if (frames_this_turn_ >= kDirectFramesPerTurn || bytes_this_turn_ >= kDirectBytesPerTurn) {
      // Frames that keep arriving would otherwise be read without ever waiting, and a peer
      // streaming at full speed would hold this thread from every other connection and timer.
      co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
      frames_this_turn_ = bytes_this_turn_ = 0;
    }
    reserve_buffer(std::min(limit + 4, kBufferSize));
    while (buffered() < 4) {
      if (auto ec = co_await fill()) co_return fail(io_error(ec).context("connection closed"));
    }
    const std::uint8_t* header = buffer_.data() + begin_;
    const std::size_t length = (std::size_t{header[0]} << 24) | (std::size_t{header[1]} << 16) |
                               (std::size_t{header[2]} << 8) | std::size_t{header[3]};
    begin_ += 4;
    if (length > limit) co_return fail(frame_too_large(length));
    ++frames_this_turn_;
    bytes_this_turn_ += length + 4;
    if (length <= buffer_.size()) {
      if (begin_ + length > buffer_.size()) compact();
      while (buffered() < length) {
        if (auto ec = co_await fill()) co_return fail(payload_error(ec));
      }
      const std::span<std::uint8_t> frame(buffer_.data() + begin_, length);
      begin_ += length;
      co_return frame;
    }
    // Longer than the buffer: collected in a frame of its own.
    large_.clear();
    large_.reserve(std::min(length, kReadStep));
    while (large_.size() < length) {
      const std::size_t missing = length - large_.size();
      if (buffered() > 0) {
        const std::size_t take = std::min(buffered(), missing);
        const auto* from = buffer_.data() + begin_;
        large_.insert(large_.end(), from, from + take);
        begin_ += take;
        continue;
      }
      const std::size_t start = large_.size();
      const std::size_t step = std::min(missing, kReadStep);
      large_.resize(start + step);
      auto [ec, got] =
          co_await asio::async_read(*socket_, asio::buffer(large_.data() + start, step), kNoThrow);
      large_.resize(start + got);
      if (ec) co_return fail(payload_error(ec));
    }
    co_return std::span<std::uint8_t>(large_);
  }

 private:
  static constexpr std::size_t kBufferSize = 256 * 1024;

  static Error payload_error(const boost::system::error_code& ec) {
    if (ec == asio::error::eof) return Error::from_component(EarlyEof{});
    return io_error(ec);
  }

  std::size_t buffered() const { return end_ - begin_; }

  void reserve_buffer(std::size_t size) {
    if (buffer_.size() >= size) return;
    compact();
    buffer_.resize(size);
  }

  void compact() {
    if (begin_ == 0) return;
    std::copy(buffer_.begin() + static_cast<std::ptrdiff_t>(begin_),
              buffer_.begin() + static_cast<std::ptrdiff_t>(end_), buffer_.begin());
    end_ -= begin_;
    begin_ = 0;
  }

  // Reads what has arrived into the free part of the buffer; at least one byte or an error.
  // Bytes already waiting are taken at once, without a round through the runtime.
  asio::awaitable<boost::system::error_code> fill() {
    if (begin_ == end_) begin_ = end_ = 0;
    if (end_ == buffer_.size()) compact();
    const auto free = asio::buffer(buffer_.data() + end_, buffer_.size() - end_);
    boost::system::error_code ec;
    std::size_t got = socket_->read_some(free, ec);
    if (ec == asio::error::would_block || ec == asio::error::try_again) {
      std::tie(ec, got) = co_await socket_->async_read_some(free, kNoThrow);
      // Waiting gave the runtime its turn.
      frames_this_turn_ = bytes_this_turn_ = 0;
    }
    end_ += got;
    if (!ec && got == 0) ec = asio::error::eof;
    co_return ec;
  }

  std::shared_ptr<tcp::socket> socket_;
  std::vector<std::uint8_t> buffer_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  Frame large_;
  std::size_t frames_this_turn_ = 0;
  std::size_t bytes_this_turn_ = 0;
};

// The header and payload bytes from `offset` on.
std::array<asio::const_buffer, 2> remaining(const std::array<std::uint8_t, 4>& header,
                                            std::span<const std::uint8_t> frame,
                                            std::size_t offset) {
  if (offset < header.size()) {
    return {asio::buffer(header.data() + offset, header.size() - offset),
            asio::buffer(frame.data(), frame.size())};
  }
  const std::size_t at = offset - header.size();
  return {asio::buffer(frame.data() + at, frame.size() - at), asio::const_buffer()};
}

class DirectWriter final : public CarrierWriter {
 public:
  explicit DirectWriter(std::shared_ptr<tcp::socket> socket) : socket_(std::move(socket)) {}
  ~DirectWriter() override {
    if (shutdown_on_drop_) {
      boost::system::error_code ignored;
      socket_->shutdown(tcp::socket::shutdown_send, ignored);
    }
  }

  asio::awaitable<Status> write_frame(std::span<const std::uint8_t> frame) override {
    if (frame.size() > kMaxFrame) co_return fail(frame_too_large(frame.size()));
    const auto length = static_cast<std::uint32_t>(frame.size());
    const std::array<std::uint8_t, 4> header{
        static_cast<std::uint8_t>(length >> 24), static_cast<std::uint8_t>(length >> 16),
        static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)};
    // As much as the socket takes at once goes without a round through the runtime; the rest
    // waits for room.
    const std::size_t total = header.size() + frame.size();
    std::size_t written = 0;
    boost::system::error_code ec;
    while (written < total) {
      const auto rest = remaining(header, frame, written);
      const std::size_t n = socket_->write_some(rest, ec);
      written += n;
      if (ec == asio::error::would_block || ec == asio::error::try_again) {
        const auto unsent = remaining(header, frame, written);
        auto [wait_ec, more] = co_await asio::async_write(*socket_, unsent, kNoThrow);
        written += more;
        ec = wait_ec;
      }
      if (ec) co_return fail(io_error(ec));
      if (n == 0 && written < total) co_return fail(Error::from_text("write zero"));
    }
    co_return Status{};
  }

  asio::awaitable<void> shutdown() override {
    boost::system::error_code ec;
    socket_->shutdown(tcp::socket::shutdown_send, ec);
    if (!ec || ec == asio::error::not_connected) shutdown_on_drop_ = false;
    co_return;
  }

 private:
  std::shared_ptr<tcp::socket> socket_;
  bool shutdown_on_drop_ = true;
};

}  // namespace

Carrier Carrier::direct(tcp::socket socket) {
  boost::system::error_code ignored;
  socket.set_option(tcp::no_delay(true), ignored);
  // Both halves use the one descriptor: the system keeps the two directions of a socket apart,
  // and the runtime allows one read and one write on a socket at the same time. Set before the
  // halves part, never changed afterwards.
  socket.non_blocking(true, ignored);
  auto shared = std::make_shared<tcp::socket>(std::move(socket));
  return Carrier(std::make_unique<DirectReader>(shared), std::make_unique<DirectWriter>(shared));
}

asio::awaitable<Result<std::span<std::uint8_t>>> CarrierReader::read_frame_view(std::size_t limit) {
  auto frame = co_await read_frame(limit);
  if (!frame) co_return fail(std::move(frame.error()));
  held_ = std::move(*frame);
  co_return std::span<std::uint8_t>(held_);
}

Error connection_closed() {
  return Error::from_text("connection closed");
}

Error frame_too_large(std::size_t length) {
  return Error::format("frame too large ({} bytes)", length);
}

}  // namespace zk::net
