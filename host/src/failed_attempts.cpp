#include "zorvik/host/failed_attempts.hpp"

#include <algorithm>

namespace zorvik::host {

namespace {

// "Whole seconds since the last failure are 60 or more".
bool too_old(Instant last, Instant now) {
  return now - last >= kFailureMemory;
}

// The relayed door counts under the unspecified address, which no direct peer can have; its
// guesses have a limit of their own.
bool on_direct_budget(const boost::asio::ip::address& address) {
  return !address.is_unspecified();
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

void FailedAttempts::refill_budget(Instant now) {
  if (guesses_spent_ == 0 || now <= refilled_at_) {
    if (guesses_spent_ == 0) refilled_at_ = std::max(refilled_at_, now);
    return;
  }
  const std::int64_t steps = (now - refilled_at_) / kGuessRefill;
  if (steps >= static_cast<std::int64_t>(guesses_spent_)) {
    guesses_spent_ = 0;
    refilled_at_ = now;
    return;
  }
  guesses_spent_ -= static_cast<std::uint32_t>(steps);
  refilled_at_ += kGuessRefill * steps;
}

std::optional<Instant> FailedAttempts::budget_free_at(Instant now) {
  refill_budget(now);
  if (guesses_spent_ < kGuessesInAll) return std::nullopt;
  return refilled_at_ +
         kGuessRefill * static_cast<std::int64_t>(guesses_spent_ - kGuessesInAll + 1);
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
  if (on_direct_budget(address)) {
    refill_budget(now);
    ++guesses_spent_;
  }
}

std::list<FailedAttempts::UnderWay>::iterator FailedAttempts::oldest_opened(
    const std::optional<boost::asio::ip::address>& address) {
  return std::ranges::find_if(handshakes_, [&](const UnderWay& h) {
    return h.progress == Progress::Opened && (!address || h.address == *address);
  });
}

void FailedAttempts::forget(std::list<UnderWay>::iterator it) {
  auto entry = entries_.find(it->address);
  if (entry != entries_.end() && entry->second.under_way > 0) {
    --entry->second.under_way;
    if (entry->second.count == 0 && entry->second.under_way == 0) entries_.erase(entry);
  }
  --under_way_;
  if (it->progress == Progress::Answering) --answering_;
  handshakes_.erase(it);
}

FailedAttempts::Admitted FailedAttempts::admit(const boost::asio::ip::address& address, Instant now,
                                               std::shared_ptr<zk::base::Notifier> drop,
                                               std::uint32_t per_address, Progress progress) {
  Admitted out;
  if (too_many_failures(address, now)) {
    out.admission = Admission::TooManyFailures;
    return out;
  }
  if (on_direct_budget(address) && budget_free_at(now)) {
    out.admission = Admission::TooManyFailuresInAll;
    return out;
  }
  if (progress == Progress::Answering && answering_ >= kAnsweringInAll) {
    out.admission = Admission::TooManyHandshakes;
    return out;
  }
  const auto drop_one = [&](std::list<UnderWay>::iterator it) {
    out.dropped.push_back(std::move(it->drop));
    forget(it);
  };
  const auto under_way_here = [&] {
    auto it = entries_.find(address);
    return it == entries_.end() ? 0U : it->second.under_way;
  };
  if (under_way_here() >= per_address) {
    // The address's own cap: only its own handshakes make room.
    auto own = oldest_opened(address);
    if (own == handshakes_.end()) {
      out.admission = Admission::TooManyHandshakes;
      return out;
    }
    drop_one(own);
  }
  if (under_way_ >= kHandshakesInAll) {
    // The cap of all: the newcomer's own address first, so that a flood from one address churns
    // its own handshakes before anyone else's.
    auto victim = oldest_opened(address);
    if (victim == handshakes_.end()) victim = oldest_opened(std::nullopt);
    if (victim == handshakes_.end()) {
      out.admission = Admission::TooManyHandshakes;
      return out;
    }
    drop_one(victim);
  }
  ++entries_[address].under_way;
  ++under_way_;
  if (progress == Progress::Answering) ++answering_;
  out.ticket = next_ticket_++;
  handshakes_.push_back(UnderWay{out.ticket, address, progress, std::move(drop)});
  return out;
}

bool FailedAttempts::set_answering(std::uint64_t ticket) {
  auto it =
      std::ranges::find_if(handshakes_, [&](const UnderWay& h) { return h.ticket == ticket; });
  // One dropped already is ended by its notifier.
  if (it == handshakes_.end() || it->progress == Progress::Answering) return true;
  if (answering_ >= kAnsweringInAll) return false;
  it->progress = Progress::Answering;
  ++answering_;
  return true;
}

void FailedAttempts::release_ticket(std::uint64_t ticket, bool wrong_password, Instant now) {
  auto it =
      std::ranges::find_if(handshakes_, [&](const UnderWay& h) { return h.ticket == ticket; });
  if (it == handshakes_.end()) return;
  const boost::asio::ip::address address = it->address;
  forget(it);
  if (wrong_password) note_failed_attempt(address, now);
}

Admission FailedAttempts::reserve(const boost::asio::ip::address& address, Instant now,
                                  std::uint32_t per_address) {
  return admit(address, now, nullptr, per_address, Progress::Answering).admission;
}

void FailedAttempts::release(const boost::asio::ip::address& address, bool wrong_password,
                             Instant now) {
  auto it =
      std::ranges::find_if(handshakes_, [&](const UnderWay& h) { return h.address == address; });
  if (it != handshakes_.end()) release_ticket(it->ticket, wrong_password, now);
}

}  // namespace zorvik::host
