// The direct carrier: frames on a TCP stream as a 32-bit big-endian length and the bytes.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <system_error>
#include <tuple>
#include <utility>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "zk/net/carrier.hpp"

namespace zk::net {

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

constexpr auto kNoThrow = asio::as_tuple(asio::use_awaitable);
// Payload buffers grow by at most this much per read, so an announced length costs memory only
// as its bytes arrive.
constexpr std::size_t kReadStep = 64 * 1024;

Error io_error(const boost::system::error_code& ec) {
  return Error::from_component(static_cast<std::error_code>(ec));
}

struct EarlyEof {
  std::string message() const { return "early eof"; }
};

// Reads through a buffer, so that a run of small frames costs one system call rather than two
// per frame. The buffer is sized by the caller's frame limit: during the handshake it stays
// small, so that a peer that has proved nothing cannot make this side hold much memory.
class DirectReader final : public CarrierReader {
 public:
  explicit DirectReader(tcp::socket socket) : socket_(std::move(socket)) {
    boost::system::error_code ignored;
    socket_.non_blocking(true, ignored);
  }

  asio::awaitable<Result<Frame>> read_frame(std::size_t limit) override {
    limit = std::min(limit, kMaxFrame);
    reserve_buffer(std::min(limit + 4, kBufferSize));
    while (buffered() < 4) {
      if (auto ec = co_await fill()) co_return fail(io_error(ec).context("connection closed"));
    }
    const std::uint8_t* header = buffer_.data() + begin_;
    const std::size_t length = (std::size_t{header[0]} << 24) | (std::size_t{header[1]} << 16) |
                               (std::size_t{header[2]} << 8) | std::size_t{header[3]};
    begin_ += 4;
    if (length > limit) co_return fail(frame_too_large(length));
    Frame frame;
    frame.reserve(std::min(length, kReadStep));
    while (frame.size() < length) {
      const std::size_t missing = length - frame.size();
      if (buffered() > 0) {
        const std::size_t take = std::min(buffered(), missing);
        const auto* from = buffer_.data() + begin_;
        frame.insert(frame.end(), from, from + take);
        begin_ += take;
        continue;
      }
      boost::system::error_code ec;
      if (missing >= buffer_.size()) {
        // A long payload goes straight into the frame, a step at a time.
        const std::size_t start = frame.size();
        const std::size_t step = std::min(missing, kReadStep);
        frame.resize(start + step);
        auto [read_ec, got] =
            co_await asio::async_read(socket_, asio::buffer(frame.data() + start, step), kNoThrow);
        frame.resize(start + got);
        ec = read_ec;
      } else {
        ec = co_await fill();
      }
      if (ec == asio::error::eof) co_return fail(Error::from_component(EarlyEof{}));
      if (ec) co_return fail(io_error(ec));
    }
    co_return frame;
  }

 private:
  static constexpr std::size_t kBufferSize = 256 * 1024;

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
    std::size_t got = socket_.read_some(free, ec);
    if (ec == asio::error::would_block || ec == asio::error::try_again) {
      std::tie(ec, got) = co_await socket_.async_read_some(free, kNoThrow);
    }
    end_ += got;
    if (!ec && got == 0) ec = asio::error::eof;
    co_return ec;
  }

  tcp::socket socket_;
  std::vector<std::uint8_t> buffer_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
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
  explicit DirectWriter(tcp::socket socket) : socket_(std::move(socket)) {
    boost::system::error_code ignored;
    socket_.non_blocking(true, ignored);
  }
  ~DirectWriter() override {
    if (shutdown_on_drop_) {
      boost::system::error_code ignored;
      socket_.shutdown(tcp::socket::shutdown_send, ignored);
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
      const std::size_t n = socket_.write_some(rest, ec);
      written += n;
      if (ec == asio::error::would_block || ec == asio::error::try_again) {
        const auto unsent = remaining(header, frame, written);
        auto [wait_ec, more] = co_await asio::async_write(socket_, unsent, kNoThrow);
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
    socket_.shutdown(tcp::socket::shutdown_send, ec);
    if (!ec || ec == asio::error::not_connected) shutdown_on_drop_ = false;
    co_return;
  }

 private:
  tcp::socket socket_;
  bool shutdown_on_drop_ = true;
};

}  // namespace

Carrier Carrier::direct(tcp::socket socket) {
  boost::system::error_code ignored;
  socket.set_option(tcp::no_delay(true), ignored);
  // Each half gets its own descriptor of the one connection: the halves then never share a
  // socket object across threads, and the connection closes when both are gone.
  Carrier carrier;
  const int duplicate = ::dup(socket.native_handle());
  if (duplicate < 0) {
    // Without a second descriptor both halves cannot stand alone; a carrier that fails on first
    // use is the honest answer.
    socket.close(ignored);
  }
  tcp::socket write_socket(socket.get_executor());
  if (duplicate >= 0) {
    boost::system::error_code ec;
    const auto endpoint = socket.local_endpoint(ec);
    const tcp protocol = (!ec && endpoint.address().is_v6()) ? tcp::v6() : tcp::v4();
    write_socket.assign(protocol, duplicate, ec);
    if (ec) ::close(duplicate);
  }
  carrier.reader = std::make_unique<DirectReader>(std::move(socket));
  carrier.writer = std::make_unique<DirectWriter>(std::move(write_socket));
  return carrier;
}

Error connection_closed() {
  return Error::from_text("connection closed");
}

Error frame_too_large(std::size_t length) {
  return Error::format("frame too large ({} bytes)", length);
}

}  // namespace zk::net
