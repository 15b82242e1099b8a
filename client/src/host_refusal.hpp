// Why the host ended a direct connection without a word, as far as the way it ended tells. The
// host closes at once, before its first message, when it refuses the connection (too many wrong
// passwords from this address or from all of them, or as many handshakes under way as it takes);
// it closes later, mid-handshake, when a newer connection took this one's place or this side was
// too slow to answer.
#pragma once

#include <memory>

#include "zk/base/error.hpp"
#include "zk/net/carrier.hpp"

namespace zk::client::detail {

inline constexpr std::string_view kEndedHandshakeText =
    "The other computer ended the handshake: it had more connections at once than it takes, or "
    "this side was too slow to answer. Try again in a moment.";

// `inner`, noting in `spoke` that the host's first message came.
std::unique_ptr<net::CarrierReader> noting_first_message(std::unique_ptr<net::CarrierReader> inner,
                                                         std::shared_ptr<bool> spoke);

// A failure that is the connection closing says how far the host had come: before its first
// message it is the refusal the session's end names (net::secure::ClosedBeforeGreeting), after
// it the sentence above; any other failure passes through.
Error explain_host_close(Error error, bool host_spoke);

}  // namespace zk::client::detail
