#include "zk/testsupport/memory_carrier.hpp"

#include <memory>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace zk::testsupport {

namespace asio = boost::asio;

namespace {

constexpr auto kNoThrow = asio::as_tuple(asio::use_awaitable);

// A frame, or (with an error) the end of the direction.
using Pipe = asio::experimental::concurrent_channel<void(boost::system::error_code, net::Frame)>;

class MemoryReader final : public net::CarrierReader {
 public:
  explicit MemoryReader(std::shared_ptr<Pipe> pipe) : pipe_(std::move(pipe)) {}
  ~MemoryReader() override { pipe_->close(); }

  asio::awaitable<Result<net::Frame>> read_frame(std::size_t limit) override {
    if (ended_) co_return fail(net::connection_closed());
    auto [ec, frame] = co_await pipe_->async_receive(kNoThrow);
    if (ec) {
      ended_ = true;
      co_return fail(net::connection_closed());
    }
    if (frame.size() > std::min(limit, net::kMaxFrame)) {
      co_return fail(net::frame_too_large(frame.size()));
    }
    co_return std::move(frame);
  }

 private:
  std::shared_ptr<Pipe> pipe_;
  bool ended_ = false;
};

class MemoryWriter final : public net::CarrierWriter {
 public:
  explicit MemoryWriter(std::shared_ptr<Pipe> pipe) : pipe_(std::move(pipe)) {}
  ~MemoryWriter() override { end(); }

  asio::awaitable<Status> write_frame(std::span<const std::uint8_t> frame) override {
    if (frame.size() > net::kMaxFrame) co_return fail(net::frame_too_large(frame.size()));
    if (ended_) co_return fail(Error::from_text("write after shutdown"));
    net::Frame copy(frame.begin(), frame.end());
    const boost::system::error_code no_error;
    auto [ec] = co_await pipe_->async_send(no_error, std::move(copy), kNoThrow);
    if (ec) co_return fail(net::connection_closed());
    co_return Status{};
  }

  asio::awaitable<void> shutdown() override {
    end();
    co_return;
  }

 private:
  void end() {
    if (ended_) return;
    ended_ = true;
    // The end travels behind the frames already written; when it does not fit, the reader
    // learns of the end at once instead.
    if (!pipe_->try_send(asio::error::eof, net::Frame{})) pipe_->close();
  }

  std::shared_ptr<Pipe> pipe_;
  bool ended_ = false;
};

}  // namespace

std::pair<net::Carrier, net::Carrier> memory_carrier_pair(asio::any_io_executor executor,
                                                          std::size_t capacity) {
  auto a_to_b = std::make_shared<Pipe>(executor, capacity);
  auto b_to_a = std::make_shared<Pipe>(executor, capacity);
  net::Carrier a{std::make_unique<MemoryReader>(b_to_a), std::make_unique<MemoryWriter>(a_to_b)};
  net::Carrier b{std::make_unique<MemoryReader>(a_to_b), std::make_unique<MemoryWriter>(b_to_a)};
  return {std::move(a), std::move(b)};
}

}  // namespace zk::testsupport
