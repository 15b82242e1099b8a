#include "zorvik/host/control/enrolment.hpp"

namespace zorvik::host::control {

namespace asio = boost::asio;

namespace {

class Unavailable final : public Enrolment {
 public:
  asio::awaitable<zk::Result<settings::ServerLink>> enroll(settings::Config, std::string) override {
    co_return cannot();
  }
  asio::awaitable<zk::Result<settings::ServerLink>> register_adhoc(settings::Config,
                                                                   std::string) override {
    co_return cannot();
  }
  asio::awaitable<zk::Result<settings::ServerLink>> add_this_device(
      settings::Config, settings::Account, std::optional<std::int64_t>) override {
    co_return cannot();
  }

 private:
  static zk::Result<settings::ServerLink> cannot() {
    return zk::fail(zk::Error::from_text("this build cannot join a server yet"));
  }
};

}  // namespace

std::shared_ptr<Enrolment> unavailable_enrolment() {
  return std::make_shared<Unavailable>();
}

}  // namespace zorvik::host::control
