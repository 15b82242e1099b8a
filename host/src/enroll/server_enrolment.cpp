#include "zorvik/host/enroll/server_enrolment.hpp"

namespace zorvik::enroll {

namespace asio = boost::asio;

namespace {

class ServerEnrolment final : public host::control::Enrolment {
 public:
  explicit ServerEnrolment(Options options) : options_(std::move(options)) {}

  asio::awaitable<zk::Result<settings::ServerLink>> enroll(settings::Config current,
                                                           std::string blob) override {
    co_return co_await enroll::enroll(current, blob, options_);
  }
  asio::awaitable<zk::Result<settings::ServerLink>> register_adhoc(settings::Config current,
                                                                   std::string server) override {
    co_return co_await enroll::register_adhoc(current, server, options_);
  }
  asio::awaitable<zk::Result<settings::ServerLink>> add_this_device(
      settings::Config current, settings::Account account,
      std::optional<std::int64_t> group_id) override {
    co_return co_await enroll::add_this_device(current, account, group_id, options_);
  }

 private:
  Options options_;
};

}  // namespace

std::shared_ptr<host::control::Enrolment> server_enrolment(Options options) {
  return std::make_shared<ServerEnrolment>(std::move(options));
}

}  // namespace zorvik::enroll
