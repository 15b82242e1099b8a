#include "zk/client/session_task.hpp"

#include <exception>

#include "zk/base/log.hpp"
#include "zk/client/session_shared.hpp"
#include "zk/net/secure_connect.hpp"
#include "zk/proto/handshake_error.hpp"

namespace zk::client {

namespace asio = boost::asio;

namespace {
constexpr const char* kLog = "zk_client";
}  // namespace

Error connection_lost(std::string text) {
  return Error::from_component(ConnectionLost{std::move(text)});
}

bool lost_connection(const Status& result) {
  return !result && result.error().find_component<ConnectionLost>() != nullptr;
}

std::optional<std::string> end_reason(const Status& result) {
  if (result) return std::nullopt;
  if (const auto* handshake = proto::find_handshake_error(result.error());
      handshake && handshake->is<proto::HandshakeError::WrongPassword>())
    return "Wrong password";
  if (result.error().find_component<net::secure::ClosedBeforeGreeting>())
    return std::string(kClosedBeforeGreetingText);
  return result.error().chained_text();
}

asio::awaitable<void> client_session_task(SessionInputs inputs) {
  const std::string label = session_label(inputs.request.route);
  const std::shared_ptr<SessionShared> shared = inputs.shared;
  const Wake wake = inputs.wake;
  log::info(kLog, "session {}: connecting ({})", label, route_text(inputs.request.route));

  std::optional<Status> result;
  try {
    result.emplace(co_await client_session_loop(std::move(inputs)));
  } catch (const std::exception& e) {
    result.emplace(fail(Error::format("the session failed: {}", e.what())));
  }
  const std::optional<std::string> reason = end_reason(*result);
  const bool lost = lost_connection(*result);
  result.reset();
  log::info(kLog, "session {}: ended ({}); {}", label, reason.value_or("closed here"),
            shared->counters_line());

  // No sender: at the end of a session no sound request goes to the host.
  if (auto notice = record::session_end_recording_notice(shared->stop_recording()))
    shared->push_event(events::Notice{std::move(*notice)});
  shared->push_event(events::Ended{reason, lost});
  if (wake) wake();
}

}  // namespace zk::client
