// Wrong passwords per IP address, shared by the direct and the relayed doors, and the handshakes
// under way. An address is refused before its handshake starts once its recent wrong passwords
// and its handshakes under way together reach five; a wrong password counts while the one
// before it is less than 60 seconds old. Handshakes under way are also capped per address and
// in all, so that guesses sent in parallel cannot slip past the count, nor silent peers hold
// every task: when a cap is full, the oldest handshake that waits idle for its peer's next
// message makes room for the newcomer.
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
inline constexpr std::size_t kHandshakesInAll = 32;
// Relayed password handshakes all count under one address; they have a cap of their own.
inline constexpr std::uint32_t kRelayedPasswordHandshakes = kFailureLimit;

enum class Admission : std::uint8_t {
  Admitted,
  // Recent wrong passwords (with the handshakes under way) reached the limit.
  TooManyFailures,
  // The address, or the host as a whole, has as many handshakes under way as it takes.
  TooManyHandshakes,
};

class FailedAttempts {
 public:
  // Forgets failures 60 seconds old or more, then answers whether `address` is refused now.
  bool too_many_failures(const boost::asio::ip::address& address, Instant now);
  // Counts one wrong password.
  void note_failed_attempt(const boost::asio::ip::address& address, Instant now);

  struct Admitted {
    Admission admission = Admission::Admitted;
    // Names the handshake from now on; 0 when it was not admitted.
    std::uint64_t ticket = 0;
    // The drop notifiers of the idle handshakes that made room for it: wake them.
    std::vector<std::shared_ptr<zk::base::Notifier>> dropped;
  };
  // Before a handshake: admits it and counts it under way, or says why not. When a cap is full
  // the oldest idle handshake (of the address, or of all) is dropped in its favour: it is no
  // longer counted, and its `drop` notifier comes back to be woken.
  // `per_address` is the direct listener's cap unless a door has its own.
  Admitted admit(const boost::asio::ip::address& address, Instant now,
                 std::shared_ptr<zk::base::Notifier> drop,
                 std::uint32_t per_address = kHandshakesPerAddress);
  // The handshake waits for its peer's next message (idle), or works on what came.
  void set_idle(std::uint64_t ticket, bool idle);
  // After an admitted handshake: no longer under way; a wrong password is counted. A handshake
  // dropped already is not counted again.
  void release_ticket(std::uint64_t ticket, bool wrong_password, Instant now);

  // As admit, for a handshake never idle.
  Admission reserve(const boost::asio::ip::address& address, Instant now);
  // Releases the oldest handshake of `address` under way.
  void release(const boost::asio::ip::address& address, bool wrong_password, Instant now);

  std::size_t handshakes_under_way() const { return under_way_; }

 private:
  struct Entry {
    std::uint32_t count = 0;
    std::optional<Instant> last_failure;
    std::uint32_t under_way = 0;
  };
  struct UnderWay {
    std::uint64_t ticket = 0;
    boost::asio::ip::address address;
    bool idle = false;
    std::shared_ptr<zk::base::Notifier> drop;
  };
  void forget_old(Instant now);
  // The oldest idle handshake, of `address` only when given; none when all work.
  std::list<UnderWay>::iterator oldest_idle(const std::optional<boost::asio::ip::address>& address);
  // Forgets one handshake under way (its entry too, once nothing is left in it).
  void forget(std::list<UnderWay>::iterator it);

  std::map<boost::asio::ip::address, Entry> entries_;
  // Oldest first.
  std::list<UnderWay> handshakes_;
  std::size_t under_way_ = 0;
  std::uint64_t next_ticket_ = 1;
};

}  // namespace zorvik::host
