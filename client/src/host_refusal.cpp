#include "host_refusal.hpp"

#include <system_error>

#include <boost/asio/error.hpp>
#include <boost/system/error_code.hpp>

#include "zk/net/secure_connect.hpp"

namespace zk::client::detail {

namespace asio = boost::asio;

namespace {

class NotingReader final : public net::CarrierReader {
 public:
  NotingReader(std::unique_ptr<net::CarrierReader> inner, std::shared_ptr<bool> spoke)
      : inner_(std::move(inner)), spoke_(std::move(spoke)) {}

  asio::awaitable<Result<net::Frame>> read_frame(std::size_t limit) override {
    auto frame = co_await inner_->read_frame(limit);
    if (frame) *spoke_ = true;
    co_return frame;
  }
  asio::awaitable<Result<std::span<std::uint8_t>>> read_frame_view(std::size_t limit) override {
    auto frame = co_await inner_->read_frame_view(limit);
    if (frame) *spoke_ = true;
    co_return frame;
  }

 private:
  std::unique_ptr<net::CarrierReader> inner_;
  std::shared_ptr<bool> spoke_;
};

// The stream ended or was reset under a read or a write.
bool is_close(const Error& error) {
  const auto* code = error.find_component<std::error_code>();
  if (code == nullptr) return error.short_text() == "early eof";
  static const std::error_code eof = boost::system::error_code(asio::error::eof);
  return *code == eof || *code == std::errc::connection_reset || *code == std::errc::broken_pipe;
}

}  // namespace

std::unique_ptr<net::CarrierReader> noting_first_message(std::unique_ptr<net::CarrierReader> inner,
                                                         std::shared_ptr<bool> spoke) {
  return std::make_unique<NotingReader>(std::move(inner), std::move(spoke));
}

Error explain_host_close(Error error, bool host_spoke) {
  if (!is_close(error)) return error;
  if (!host_spoke) return Error::from_component(net::secure::ClosedBeforeGreeting{});
  return Error::from_text(std::string(kEndedHandshakeText));
}

}  // namespace zk::client::detail
