#include "zorvik/host/failed_attempts.hpp"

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

Admission FailedAttempts::reserve(const boost::asio::ip::address& address, Instant now) {
  if (too_many_failures(address, now)) return Admission::TooManyFailures;
  Entry& e = entries_[address];
  if (e.under_way >= kHandshakesPerAddress || under_way_ >= kHandshakesInAll) {
    if (e.count == 0 && e.under_way == 0) entries_.erase(address);
    return Admission::TooManyHandshakes;
  }
  ++e.under_way;
  ++under_way_;
  return Admission::Admitted;
}

Admission FailedAttempts::reserve_relayed(const boost::asio::ip::address& address, Instant now) {
  // The failure rule counts the handshakes under way too, so it holds them to the cap.
  static_assert(kRelayedPasswordHandshakes == kFailureLimit);
  if (too_many_failures(address, now)) return Admission::TooManyFailures;
  if (under_way_ >= kHandshakesInAll) return Admission::TooManyHandshakes;
  ++entries_[address].under_way;
  ++under_way_;
  return Admission::Admitted;
}

void FailedAttempts::release(const boost::asio::ip::address& address, bool wrong_password,
                             Instant now) {
  auto it = entries_.find(address);
  if (it == entries_.end() || it->second.under_way == 0) return;
  --it->second.under_way;
  --under_way_;
  if (wrong_password) {
    note_failed_attempt(address, now);
  } else if (it->second.count == 0 && it->second.under_way == 0) {
    entries_.erase(it);
  }
}

}  // namespace zorvik::host
