// The host's failed-attempt table and the handshakes under way.
#include <chrono>

#include "zk/base/log.hpp"
#include "zorvik/host/host.hpp"

namespace zorvik::host {

bool Host::too_many_failures(const boost::asio::ip::address& address) {
  const Instant now = seams_.clock->now();
  return failed_attempts_.lock()->table.too_many_failures(address, now);
}

std::size_t Host::handshakes_answering() {
  return failed_attempts_.lock()->table.handshakes_answering();
}

void Host::note_failed_attempt(const boost::asio::ip::address& address) {
  const Instant now = seams_.clock->now();
  failed_attempts_.lock()->table.note_failed_attempt(address, now);
}

std::expected<HandshakeReservation, Admission> Host::reserve_handshake(
    const boost::asio::ip::address& address) {
  return reserve_handshake_under(address, kHandshakesPerAddress, Progress::Opened);
}

std::expected<HandshakeReservation, Admission> Host::reserve_relayed_handshake(
    const boost::asio::ip::address& address) {
  // The failure rule counts the handshakes under way too, so it holds them to this cap. The
  // server has vouched for the offer: no newcomer takes its place.
  static_assert(kRelayedPasswordHandshakes == kFailureLimit);
  return reserve_handshake_under(address, kRelayedPasswordHandshakes, Progress::Answering);
}

std::expected<HandshakeReservation, Admission> Host::reserve_handshake_under(
    const boost::asio::ip::address& address, std::uint32_t per_address, Progress progress) {
  const Instant now = seams_.clock->now();
  auto dropped = std::make_shared<zk::base::Notifier>();
  FailedAttempts::Admitted admitted;
  bool log_refusal = false;
  bool log_failures = false;
  bool log_failures_in_all = false;
  std::optional<Instant> budget_free_at;
  bool log_drop = false;
  {
    auto attempts = failed_attempts_.lock();
    admitted = attempts->table.admit(address, now, dropped, per_address, progress);
    const bool refused = admitted.admission == Admission::TooManyHandshakes;
    const bool failures = admitted.admission == Admission::TooManyFailures;
    const bool failures_in_all = admitted.admission == Admission::TooManyFailuresInAll;
    const bool made_room = !admitted.dropped.empty();
    // Once per run: a flood of connections writes a line or two, not one per connection.
    log_refusal = refused && !std::exchange(attempts->refusing, true);
    log_failures = failures && !std::exchange(attempts->refusing_failures, true);
    log_failures_in_all =
        failures_in_all && !std::exchange(attempts->refusing_failures_in_all, true);
    if (log_failures_in_all) budget_free_at = attempts->table.budget_free_at(now);
    log_drop = made_room && !std::exchange(attempts->dropping, true);
    if (admitted.admission == Admission::Admitted) {
      attempts->refusing = false;
      attempts->refusing_failures = false;
      attempts->refusing_failures_in_all = false;
      if (!made_room) attempts->dropping = false;
    }
  }
  if (log_failures) {
    zk::log::warn(kLogTarget,
                  "rejecting {}: too many failed attempts (logged once until a connection is "
                  "admitted)",
                  address.is_unspecified() ? std::string("a connection through the server")
                                           : address.to_string());
  }
  if (log_failures_in_all) {
    const auto wait = budget_free_at
                          ? std::chrono::ceil<std::chrono::seconds>(*budget_free_at - now)
                          : std::chrono::seconds(0);
    zk::log::warn(kLogTarget,
                  "rejecting direct connections for {} s: too many wrong passwords from all "
                  "addresses together (logged once until a connection is admitted)",
                  wait.count());
  }
  for (const auto& drop : admitted.dropped) {
    if (drop) drop->notify();
  }
  if (log_drop) {
    zk::log::info(kLogTarget,
                  "handshakes under way are at their limit: the oldest that proved nothing make "
                  "room for new connections (logged once until the limit is no longer reached)");
  }
  if (log_refusal) {
    zk::log::info(kLogTarget,
                  "rejecting connections: too many handshakes under way (logged once until one "
                  "is admitted)");
  }
  if (admitted.admission != Admission::Admitted) return std::unexpected(admitted.admission);
  return HandshakeReservation(shared_from_this(), admitted.ticket, std::move(dropped));
}

void Host::release_handshake(std::uint64_t ticket, bool wrong_password) {
  const Instant now = seams_.clock->now();
  failed_attempts_.lock()->table.release_ticket(ticket, wrong_password, now);
}

bool Host::set_handshake_answering(std::uint64_t ticket) {
  return failed_attempts_.lock()->table.set_answering(ticket);
}

void Host::log_unproved_handshake(zk::log::Level level, std::string line) {
  const Instant now = seams_.clock->now();
  const LineRuns::Turn turn = failed_attempts_.lock()->unproved.line(now);
  if (turn.sum_up > 0) {
    zk::log::info(kLogTarget,
                  "{} more direct connections ended their handshakes without proving anything",
                  turn.sum_up);
  }
  if (turn.write) zk::log::write(level, kLogTarget, line);
}

HandshakeReservation::HandshakeReservation(std::shared_ptr<Host> host, std::uint64_t ticket,
                                           std::shared_ptr<zk::base::Notifier> dropped)
    : host_(std::move(host)), ticket_(ticket), dropped_(std::move(dropped)) {}

HandshakeReservation::HandshakeReservation(HandshakeReservation&& other) noexcept
    : host_(std::move(other.host_)), ticket_(other.ticket_), dropped_(std::move(other.dropped_)) {}

HandshakeReservation::~HandshakeReservation() {
  if (host_) host_->release_handshake(ticket_, false);
}

void HandshakeReservation::wrong_password() {
  if (!host_) return;
  host_->release_handshake(ticket_, true);
  host_.reset();
}

bool HandshakeReservation::answering() {
  return !host_ || host_->set_handshake_answering(ticket_);
}

}  // namespace zorvik::host
