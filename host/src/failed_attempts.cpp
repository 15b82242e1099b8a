#include "zorvik/host/failed_attempts.hpp"

#include <algorithm>

namespace zorvik::host {

namespace {

// "Whole seconds since the last failure are 60 or more".
bool too_old(Instant last, Instant now) {
  return now - last >= kFailureMemory;
}

}  // namespace

void FailedAttempts::forget_old(Instant now) {
  for (auto it = entries_.begin(); it != entries_.end();) {
    Entry& e = it->second;
    if (e.last_failure && too_old(*e.last_failure, now)) {
      e.count = 0;
      e.last_failure.reset();
    }
    if (e.count == 0 && e.under_way == 0) {
      it = entries_.erase(it);
    } else {
      ++it;
    }
  }
}

bool FailedAttempts::too_many_failures(const boost::asio::ip::address& address, Instant now) {
  forget_old(now);
  auto it = entries_.find(address);
  return it != entries_.end() && it->second.count + it->second.under_way >= kFailureLimit;
}

void FailedAttempts::note_failed_attempt(const boost::asio::ip::address& address, Instant now) {
  Entry& e = entries_[address];
  ++e.count;
  e.last_failure = now;
}

std::list<FailedAttempts::UnderWay>::iterator FailedAttempts::oldest_idle(
    const std::optional<boost::asio::ip::address>& address) {
  return std::ranges::find_if(handshakes_, [&](const UnderWay& h) {
    return h.idle && (!address || h.address == *address);
  });
}

void FailedAttempts::forget(std::list<UnderWay>::iterator it) {
  auto entry = entries_.find(it->address);
  if (entry != entries_.end() && entry->second.under_way > 0) {
    --entry->second.under_way;
    if (entry->second.count == 0 && entry->second.under_way == 0) entries_.erase(entry);
  }
  --under_way_;
  handshakes_.erase(it);
}

FailedAttempts::Admitted FailedAttempts::admit(const boost::asio::ip::address& address, Instant now,
                                               std::shared_ptr<zk::base::Notifier> drop,
                                               std::uint32_t per_address) {
  Admitted out;
  if (too_many_failures(address, now)) {
    out.admission = Admission::TooManyFailures;
    return out;
  }
  auto make_room = [&](const std::optional<boost::asio::ip::address>& of) {
    auto idle = oldest_idle(of);
    if (idle == handshakes_.end()) return false;
    out.dropped.push_back(std::move(idle->drop));
    forget(idle);
    return true;
  };
  const auto under_way_here = [&] {
    auto it = entries_.find(address);
    return it == entries_.end() ? 0U : it->second.under_way;
  };
  if ((under_way_here() >= per_address && !make_room(address)) ||
      (under_way_ >= kHandshakesInAll && !make_room(std::nullopt))) {
    out.admission = Admission::TooManyHandshakes;
    return out;
  }
  ++entries_[address].under_way;
  ++under_way_;
  out.ticket = next_ticket_++;
  handshakes_.push_back(UnderWay{out.ticket, address, false, std::move(drop)});
  return out;
}

void FailedAttempts::set_idle(std::uint64_t ticket, bool idle) {
  auto it =
      std::ranges::find_if(handshakes_, [&](const UnderWay& h) { return h.ticket == ticket; });
  if (it != handshakes_.end()) it->idle = idle;
}

void FailedAttempts::release_ticket(std::uint64_t ticket, bool wrong_password, Instant now) {
  auto it =
      std::ranges::find_if(handshakes_, [&](const UnderWay& h) { return h.ticket == ticket; });
  if (it == handshakes_.end()) return;
  const boost::asio::ip::address address = it->address;
  forget(it);
  if (wrong_password) note_failed_attempt(address, now);
}

Admission FailedAttempts::reserve(const boost::asio::ip::address& address, Instant now) {
  return admit(address, now, nullptr).admission;
}

void FailedAttempts::release(const boost::asio::ip::address& address, bool wrong_password,
                             Instant now) {
  auto it =
      std::ranges::find_if(handshakes_, [&](const UnderWay& h) { return h.address == address; });
  if (it != handshakes_.end()) release_ticket(it->ticket, wrong_password, now);
}

}  // namespace zorvik::host
