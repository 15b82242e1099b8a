// Ending every session for the login screen's sake: handing over to the desktop once someone
// signed in, or going offline while nobody may sign in from afar.
#include "zk/base/spawn.hpp"
#include "zk/proto/version.hpp"
#include "zorvik/host/host.hpp"

namespace zorvik::host {

namespace tc = zk::proto::to_controller;

void Host::hand_over_to_desktop() {
  if (handed_over_.exchange(true)) return;
  {
    auto sessions = sessions_.lock();
    for (const auto& [id, entry] : *sessions) {
      entry.queue(tc::Notice{"Someone signed in: the desktop takes over."});
      if (entry.access.protocol >= zk::proto::kHandoverProtocol) {
        entry.queue(tc::Handover{static_cast<std::uint32_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(kHandOverHint).count())});
      }
    }
  }
  zk::base::spawn(executor_, kLogTarget, "the hand-over to the desktop",
                  [self = shared_from_this()]() -> boost::asio::awaitable<void> {
                    co_await self->clock().sleep_for(kHandOverHint);
                    self->disconnect_all();
                  });
}

void Host::clear_handed_over() {
  handed_over_.store(false);
}

void Host::end_sessions_with_notice(const std::string& text) {
  auto sessions = sessions_.lock();
  for (const auto& [id, entry] : *sessions) {
    entry.queue(tc::Notice{text});
    entry.disconnect->notify();
  }
}

}  // namespace zorvik::host
