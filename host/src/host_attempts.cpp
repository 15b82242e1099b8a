// The host's failed-attempt table and the handshakes under way.
#include "zk/base/log.hpp"
#include "zorvik/host/host.hpp"

namespace zorvik::host {

bool Host::too_many_failures(const boost::asio::ip::address& address) {
  const Instant now = seams_.clock->now();
  return failed_attempts_.lock()->table.too_many_failures(address, now);
}

void Host::note_failed_attempt(const boost::asio::ip::address& address) {
  const Instant now = seams_.clock->now();
  failed_attempts_.lock()->table.note_failed_attempt(address, now);
}

std::expected<HandshakeReservation, Admission> Host::reserve_handshake(
    const boost::asio::ip::address& address) {
  return reserve_handshake_under(address, kHandshakesPerAddress);
}

std::expected<HandshakeReservation, Admission> Host::reserve_relayed_handshake(
    const boost::asio::ip::address& address) {
  // The failure rule counts the handshakes under way too, so it holds them to this cap.
  static_assert(kRelayedPasswordHandshakes == kFailureLimit);
  return reserve_handshake_under(address, kRelayedPasswordHandshakes);
}

std::expected<HandshakeReservation, Admission> Host::reserve_handshake_under(
    const boost::asio::ip::address& address, std::uint32_t per_address) {
  const Instant now = seams_.clock->now();
  auto dropped = std::make_shared<zk::base::Notifier>();
  FailedAttempts::Admitted admitted;
  bool log_refusal = false;
  bool log_failures = false;
  bool log_drop = false;
  {
    auto attempts = failed_attempts_.lock();
    admitted = attempts->table.admit(address, now, dropped, per_address);
    const bool refused = admitted.admission == Admission::TooManyHandshakes;
    const bool failures = admitted.admission == Admission::TooManyFailures;
    const bool made_room = !admitted.dropped.empty();
    // Once per run: a flood of connections writes a line or two, not one per connection.
    log_refusal = refused && !std::exchange(attempts->refusing, true);
    log_failures = failures && !std::exchange(attempts->refusing_failures, true);
    log_drop = made_room && !std::exchange(attempts->dropping, true);
    if (admitted.admission == Admission::Admitted) {
      attempts->refusing = false;
      attempts->refusing_failures = false;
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
  for (const auto& drop : admitted.dropped) {
    if (drop) drop->notify();
  }
  if (log_drop) {
    zk::log::info(kLogTarget,
                  "handshakes under way are at their limit: the oldest idle ones make room for "
                  "new connections (logged once until the limit is no longer reached)");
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

void Host::set_handshake_idle(std::uint64_t ticket, bool idle) {
  failed_attempts_.lock()->table.set_idle(ticket, idle);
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

void HandshakeReservation::set_idle(bool idle) {
  if (host_) host_->set_handshake_idle(ticket_, idle);
}

}  // namespace zorvik::host
