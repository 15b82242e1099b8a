// The host's failed-attempt table and the handshakes under way.
#include "zorvik/host/host.hpp"

namespace zorvik::host {

bool Host::too_many_failures(const boost::asio::ip::address& address) {
  const Instant now = seams_.clock->now();
  return failed_attempts_.lock()->too_many_failures(address, now);
}

void Host::note_failed_attempt(const boost::asio::ip::address& address) {
  const Instant now = seams_.clock->now();
  failed_attempts_.lock()->note_failed_attempt(address, now);
}

std::expected<HandshakeReservation, Admission> Host::reserve_handshake(
    const boost::asio::ip::address& address) {
  const Instant now = seams_.clock->now();
  const Admission admission = failed_attempts_.lock()->reserve(address, now);
  if (admission != Admission::Admitted) return std::unexpected(admission);
  return HandshakeReservation(shared_from_this(), address);
}

std::expected<HandshakeReservation, Admission> Host::reserve_relayed_handshake(
    const boost::asio::ip::address& address) {
  const Instant now = seams_.clock->now();
  const Admission admission = failed_attempts_.lock()->reserve_relayed(address, now);
  if (admission != Admission::Admitted) return std::unexpected(admission);
  return HandshakeReservation(shared_from_this(), address);
}

void Host::release_handshake(const boost::asio::ip::address& address, bool wrong_password) {
  const Instant now = seams_.clock->now();
  failed_attempts_.lock()->release(address, wrong_password, now);
}

HandshakeReservation::HandshakeReservation(std::shared_ptr<Host> host,
                                           boost::asio::ip::address address)
    : host_(std::move(host)), address_(std::move(address)) {}

HandshakeReservation::HandshakeReservation(HandshakeReservation&& other) noexcept
    : host_(std::move(other.host_)), address_(other.address_) {}

HandshakeReservation::~HandshakeReservation() {
  if (host_) host_->release_handshake(address_, false);
}

void HandshakeReservation::wrong_password() {
  if (!host_) return;
  host_->release_handshake(address_, true);
  host_.reset();
}

}  // namespace zorvik::host
