// Wrong passwords per IP address, shared by the direct and the relayed doors, and the handshakes
// under way. An address is refused before its handshake starts once its recent wrong passwords
// and its handshakes under way together reach five; a wrong password counts while the one
// before it is less than 60 seconds old. The direct door's addresses also share one budget of
// wrong passwords, so that many addresses together guess no faster than a few: 30 at once, and
// one more every 2 seconds after that.
//
// Handshakes under way are capped per address and in all, so that guesses sent in parallel
// cannot slip past the count, nor silent peers hold every task. When a cap is full, a handshake
// whose peer has not yet sent a valid first message makes room for the newcomer, the oldest
// first, and of the newcomer's own address before others; one that got that far answers the
// host's challenge and ends only by its own limits. Waiting for a first message costs the host a
// socket and a buffer, so many may wait (256), while at most 32 answer at once: those are the
// ones that can guess, and a 33rd that would answer is ended instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <boost/asio/ip/address.hpp>

#include "zk/base/notifier.hpp"
#include "zorvik/host/clock.hpp"

namespace zorvik::host {

inline constexpr std::uint32_t kFailureLimit = 5;
inline constexpr Duration kFailureMemory = std::chrono::seconds(60);
inline constexpr std::uint32_t kHandshakesPerAddress = 2;
inline constexpr std::size_t kHandshakesInAll = 256;
inline constexpr std::size_t kAnsweringInAll = 32;
// Relayed password handshakes all count under one address; they have a cap of their own.
inline constexpr std::uint32_t kRelayedPasswordHandshakes = kFailureLimit;
// The direct door's budget of wrong passwords from all addresses together.
inline constexpr std::uint32_t kGuessesInAll = 30;
inline constexpr Duration kGuessRefill = std::chrono::seconds(2);

enum class Admission : std::uint8_t {
  Admitted,
  // Recent wrong passwords (with the handshakes under way) reached the limit.
  TooManyFailures,
  // The address, or the host as a whole, has as many handshakes under way as it takes.
  TooManyHandshakes,
  // The direct door's wrong passwords from all addresses used up its budget for now.
  TooManyFailuresInAll,
};

// How far a handshake under way has come.
enum class Progress : std::uint8_t {
  // Its peer has not sent a valid first message yet: it makes room for a newcomer.
  Opened,
  // Past the first message: it answers the host's challenge, and only its own limits end it.
  Answering,
};

class FailedAttempts {
 public:
  // Forgets failures 60 seconds old or more, then answers whether `address` is refused now.
  bool too_many_failures(const boost::asio::ip::address& address, Instant now);
  // Counts one wrong password, against the direct door's budget too unless `address` is the
  // relayed door's (unspecified) one.
  void note_failed_attempt(const boost::asio::ip::address& address, Instant now);

  struct Admitted {
    Admission admission = Admission::Admitted;
    // Names the handshake from now on; 0 when it was not admitted.
    std::uint64_t ticket = 0;
    // The drop notifiers of the handshakes that made room for it: wake them.
    std::vector<std::shared_ptr<zk::base::Notifier>> dropped;
  };
  // Before a handshake: admits it and counts it under way, or says why not. When a cap is full
  // an Opened handshake is dropped in its favour: it is no longer counted, and its `drop`
  // notifier comes back to be woken. `per_address` is the direct listener's cap unless a door has
  // its own; `progress` is where the handshake starts.
  Admitted admit(const boost::asio::ip::address& address, Instant now,
                 std::shared_ptr<zk::base::Notifier> drop,
                 std::uint32_t per_address = kHandshakesPerAddress,
                 Progress progress = Progress::Opened);
  // The handshake's peer sent a valid first message: the handshake answers from now on, unless
  // as many answer already as the host takes (false), when it is to be ended.
  bool set_answering(std::uint64_t ticket);
  // After an admitted handshake: no longer under way; a wrong password is counted. A handshake
  // dropped already is not counted again.
  void release_ticket(std::uint64_t ticket, bool wrong_password, Instant now);

  // As admit, for a handshake that never makes room for another.
  Admission reserve(const boost::asio::ip::address& address, Instant now,
                    std::uint32_t per_address = kHandshakesPerAddress);
  // Releases the oldest handshake of `address` under way.
  void release(const boost::asio::ip::address& address, bool wrong_password, Instant now);

  std::size_t handshakes_under_way() const { return under_way_; }
  std::size_t handshakes_answering() const { return answering_; }
  // When the direct door's budget takes the next wrong password; none while it takes one now.
  std::optional<Instant> budget_free_at(Instant now);

 private:
  struct Entry {
    std::uint32_t count = 0;
    std::optional<Instant> last_failure;
    std::uint32_t under_way = 0;
  };
  struct UnderWay {
    std::uint64_t ticket = 0;
    boost::asio::ip::address address;
    Progress progress = Progress::Opened;
    std::shared_ptr<zk::base::Notifier> drop;
  };
  void forget_old(Instant now);
  void refill_budget(Instant now);
  // The oldest Opened handshake, of `address` only when given; none when all got further.
  std::list<UnderWay>::iterator oldest_opened(
      const std::optional<boost::asio::ip::address>& address);
  // Forgets one handshake under way (its entry too, once nothing is left in it).
  void forget(std::list<UnderWay>::iterator it);

  std::map<boost::asio::ip::address, Entry> entries_;
  // Oldest first.
  std::list<UnderWay> handshakes_;
  std::size_t under_way_ = 0;
  // Of them Answering.
  std::size_t answering_ = 0;
  std::uint64_t next_ticket_ = 1;
  // Wrong passwords of the direct door not yet paid back by the refill; may pass the budget by
  // the handshakes that were under way when it ran out, and is then paid back first.
  std::uint32_t guesses_spent_ = 0;
  Instant refilled_at_{};
};

}  // namespace zorvik::host
