// The server link: leaving it, and enrolling, registering or adding this computer to an account.
// The server is asked with no lock held; the new link then goes into the host's settings and is
// saved from there under the settings lock, with the organisation's rule checked once more, so
// a change another command saved meanwhile stays. A link that cannot be saved is not kept. The
// network services restart on the new link once the lock is let go.
#include <fmt/format.h>

#include "handlers.hpp"
#include "zk/base/error_texts.hpp"
#include "zk/proto/device_id.hpp"
#include "zorvik/host/control/policy_gates.hpp"
#include "zorvik/host/control/records.hpp"
#include "zorvik/host/control/server_link_change.hpp"
#include "zorvik/host/host.hpp"

namespace zorvik::host::control::handlers {

namespace asio = boost::asio;

namespace {

zk::Error may_not_leave() {
  return zk::Error::from_text(std::string(kMayNotLeaveText));
}

bool gate_passes(Host& host) {
  return host.with_config([](const settings::Config& config) { return may_leave_server(config); });
}

// The link the server gave becomes this computer's; the reply names its ID.
Answer take_link(Host& host, zk::Result<settings::ServerLink> link, std::string_view text) {
  if (!link) return failed(std::move(link.error()));
  const std::string id = zk::proto::format_device_id(link->numeric_id);
  if (auto replaced = adopt_server_link(host, std::move(*link)); !replaced) {
    return failed(std::move(replaced.error()));
  }
  return succeeded(fmt::format(fmt::runtime(text), id));
}

}  // namespace

Answer leave_server(Host& host, std::string_view) {
  if (auto left = adopt_server_link(host, std::nullopt); !left)
    return failed(std::move(left.error()));
  return succeeded("Left the server.");
}

asio::awaitable<Answer> enroll(std::shared_ptr<Host> host, std::shared_ptr<Enrolment> enrolment,
                               std::string argument) {
  if (!gate_passes(*host)) co_return failed(may_not_leave());
  settings::Config current = host->config();
  auto link = co_await enrolment->enroll(std::move(current), std::move(argument));
  co_return take_link(*host, std::move(link), "Enrolled. This computer's ID is {}");
}

asio::awaitable<Answer> register_adhoc(std::shared_ptr<Host> host,
                                       std::shared_ptr<Enrolment> enrolment, std::string argument) {
  if (!gate_passes(*host)) co_return failed(may_not_leave());
  settings::Config current = host->config();
  auto link = co_await enrolment->register_adhoc(std::move(current), std::move(argument));
  co_return take_link(*host, std::move(link), "This computer's ID is {}");
}

asio::awaitable<Answer> add_to_account(std::shared_ptr<Host> host,
                                       std::shared_ptr<Enrolment> enrolment, std::string argument) {
  if (!gate_passes(*host)) co_return failed(may_not_leave());
  auto request = AddToAccount::deserialize(argument);
  if (!request) co_return failed(zk::errors::bad_request(request.error().chained_text()));
  settings::Config current = host->config();
  auto link = co_await enrolment->add_this_device(std::move(current), std::move(request->account),
                                                  request->group_id);
  co_return take_link(*host, std::move(link), "This computer was added to your account with ID {}");
}

}  // namespace zorvik::host::control::handlers
