// Registering this computer with the relay each time sharing starts (and on "Try again"): the
// relay gives it a numeric ID, the link goes into the host's settings as every change of the
// link does, and the host's network services restart on it.

#include "zk/base/log.hpp"
#include "zk/base/spawn.hpp"
#include "zorvik/gui/support/support_app.hpp"
#include "zorvik/host/control/server_link_change.hpp"
#include "zorvik/host/enroll/enroll.hpp"

namespace zorvik::gui::support {

namespace {

namespace asio = boost::asio;

constexpr std::string_view kTarget = "zorvik::gui::support";

asio::awaitable<void> registration(std::string relay, std::shared_ptr<host::Host> host,
                                   std::shared_ptr<RelaySlot> slot, std::uint64_t attempt,
                                   std::function<void()> repaint) {
  RelayState outcome = relay_states::Ready{};
  auto link = co_await enroll::register_adhoc(host->config(), relay);
  if (!link) {
    outcome = relay_states::Failed{link.error().chained_text()};
  } else if (auto adopted = host::control::adopt_server_link(*host, std::move(*link)); !adopted) {
    outcome = relay_states::Failed{adopted.error().chained_text()};
  }
  if (const auto* failed = std::get_if<relay_states::Failed>(&outcome))
    zk::log::warn(kTarget, "cannot register with the relay: {}", failed->text);
  {
    std::lock_guard lock(slot->mutex);
    if (slot->attempt == attempt) slot->state = std::move(outcome);
  }
  if (repaint) repaint();
}

}  // namespace

void register_with_relay(asio::any_io_executor runtime, std::string relay,
                         std::shared_ptr<host::Host> host, std::shared_ptr<RelaySlot> slot,
                         std::uint64_t attempt, std::function<void()> repaint) {
  zk::base::spawn(runtime, kTarget, "the relay registration",
                  registration(std::move(relay), std::move(host), std::move(slot), attempt,
                               std::move(repaint)));
}

}  // namespace zorvik::gui::support
