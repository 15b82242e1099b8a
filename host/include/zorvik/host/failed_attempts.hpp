// Wrong passwords per IP address, shared by the direct and the relayed doors, and the handshakes
// under way. An address is refused before its handshake starts once its recent wrong passwords
// and its handshakes under way together reach five; a wrong password counts while the one
// before it is less than 60 seconds old. Handshakes under way are also capped per address and
// in all, so that guesses sent in parallel cannot slip past the count, nor silent peers hold
// every task.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>

#include <boost/asio/ip/address.hpp>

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

  // Before a handshake: admits it and counts it under way, or says why not.
  Admission reserve(const boost::asio::ip::address& address, Instant now);
  // The same for a relayed password handshake: at most kRelayedPasswordHandshakes under way on
  // `address`, instead of the direct listener's kHandshakesPerAddress.
  Admission reserve_relayed(const boost::asio::ip::address& address, Instant now);
  // After an admitted handshake: no longer under way; a wrong password is counted.
  void release(const boost::asio::ip::address& address, bool wrong_password, Instant now);

  std::size_t handshakes_under_way() const { return under_way_; }

 private:
  struct Entry {
    std::uint32_t count = 0;
    std::optional<Instant> last_failure;
    std::uint32_t under_way = 0;
  };
  void forget_old(Instant now);

  std::map<boost::asio::ip::address, Entry> entries_;
  std::size_t under_way_ = 0;
};

}  // namespace zorvik::host
