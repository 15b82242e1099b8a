#include "zk/client/device_proof.hpp"

#include <fmt/format.h>

#include "zk/net/labels.hpp"
#include "zk/net/signature.hpp"

namespace zk::client {

std::string device_proof_statement(std::string_view device_id, std::string_view subject,
                                   std::uint64_t unix_seconds) {
  return fmt::format("{}|{}|{}|{}", net::kDeviceProofLabel, device_id, subject, unix_seconds);
}

Result<DeviceProof> make_device_proof(std::string_view identity_secret, std::string device_id,
                                      std::string_view subject, std::uint64_t unix_seconds) {
  const std::string statement = device_proof_statement(device_id, subject, unix_seconds);
  auto signature = net::sign_base64(
      identity_secret,
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(statement.data()),
                                    statement.size()));
  if (!signature) return fail(std::move(signature.error()));
  return DeviceProof{std::move(device_id), static_cast<std::int64_t>(unix_seconds),
                     std::move(*signature)};
}

}  // namespace zk::client
