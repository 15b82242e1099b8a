#include "handshake_watch.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>

#include "zorvik/host/failed_attempts.hpp"

namespace zorvik::host::direct {

namespace {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;

class WatchedReader final : public zk::net::CarrierReader {
 public:
  WatchedReader(std::unique_ptr<zk::net::CarrierReader> inner,
                std::shared_ptr<HandshakeWatch> watch)
      : inner_(std::move(inner)), watch_(std::move(watch)) {}

  asio::awaitable<zk::Result<zk::net::Frame>> read_frame(std::size_t limit) override {
    if (watch_->reservation == nullptr) co_return co_await inner_->read_frame(limit);
    // Asked for a second message, the handshake took the first as valid.
    if (frames_++ == 1 && !watch_->reservation->answering()) {
      co_return zk::fail(
          zk::Error::format("the host answers {} handshakes at once already", kAnsweringInAll));
    }
    auto raced =
        co_await (inner_->read_frame(limit) || watch_->clock->sleep_for(kHandshakeStepLimit));
    if (raced.index() == 1) {
      watch_->step_timed_out = true;
      co_return zk::fail(zk::Error::format(
          "the controller sent nothing for {}s",
          std::chrono::duration_cast<std::chrono::seconds>(kHandshakeStepLimit).count()));
    }
    co_return std::get<0>(std::move(raced));
  }

  asio::awaitable<zk::Result<std::span<std::uint8_t>>> read_frame_view(std::size_t limit) override {
    // During the handshake through read_frame (and its time limit); then the inner reader's own
    // buffer, without a copy.
    if (watch_->reservation != nullptr) co_return co_await CarrierReader::read_frame_view(limit);
    co_return co_await inner_->read_frame_view(limit);
  }

 private:
  std::unique_ptr<zk::net::CarrierReader> inner_;
  std::shared_ptr<HandshakeWatch> watch_;
  // Messages asked for so far.
  std::size_t frames_ = 0;
};

}  // namespace

std::unique_ptr<zk::net::CarrierReader> watched_reader(
    std::unique_ptr<zk::net::CarrierReader> inner, std::shared_ptr<HandshakeWatch> watch) {
  return std::make_unique<WatchedReader>(std::move(inner), std::move(watch));
}

}  // namespace zorvik::host::direct
