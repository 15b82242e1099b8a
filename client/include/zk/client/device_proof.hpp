// That a request comes from a computer enrolled with the server: its identity key's signature
// over "{label}|{device id}|{subject}|{unix seconds}". A controller's session request names the
// computer it connects to as the subject; an uploaded session log names "session-log".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "zk/base/error.hpp"
#include "zk/client/api_requests.hpp"

namespace zk::client {

std::string device_proof_statement(std::string_view device_id, std::string_view subject,
                                   std::uint64_t unix_seconds);

// Fails when the identity secret does not decode.
Result<DeviceProof> make_device_proof(std::string_view identity_secret, std::string device_id,
                                      std::string_view subject, std::uint64_t unix_seconds);

}  // namespace zk::client
