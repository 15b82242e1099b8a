#include "zk/client/route.hpp"

#include <cstdlib>

#include "zk/base/base64.hpp"
#include "zk/proto/device_id.hpp"

namespace zk::client {

namespace {

std::string user_name() {
  for (const char* variable : {"USERNAME", "USER"}) {
    if (const char* value = std::getenv(variable); value != nullptr) return value;
  }
  return "user";
}

}  // namespace

Result<Identity> identity_from_keys(std::string name, const net::DeviceKeys& keys,
                                    std::optional<Enrolment> enrolment) {
  auto secret = base::decode_base64(keys.noise_secret);
  auto public_key = base::decode_base64(keys.noise_public);
  if (!secret || !public_key || secret->size() != 32 || public_key->size() != 32) {
    if (secret) net::wipe(secret->data(), secret->size());
    return fail(Error::from_text(std::string(kDamagedKeysText)));
  }
  Identity identity;
  identity.name = std::move(name);
  identity.noise_private = net::SecretKey(std::span<const std::uint8_t, 32>(secret->data(), 32));
  net::wipe(secret->data(), secret->size());
  identity.noise_public = std::move(*public_key);
  identity.enrolment = std::move(enrolment);
  return identity;
}

std::string controller_name(const std::optional<std::string>& chat_name,
                            std::string_view device_name) {
  if (chat_name) return *chat_name;
  return user_name() + " (" + std::string(device_name) + ")";
}

std::string_view route_text(const Route& route) {
  if (std::holds_alternative<routes::Direct>(route)) return "direct";
  if (std::holds_alternative<routes::Server>(route)) return "through the server";
  return "through the public relay";
}

std::string session_label(const Route& route) {
  if (const auto* direct = std::get_if<routes::Direct>(&route)) return direct->address;
  if (const auto* server = std::get_if<routes::Server>(&route))
    return proto::format_device_id(server->device);
  return proto::format_device_id(std::get<routes::PublicRelay>(route).device);
}

std::optional<std::string> route_password(const Route& route) {
  if (const auto* direct = std::get_if<routes::Direct>(&route)) return direct->password;
  if (const auto* server = std::get_if<routes::Server>(&route)) return server->password;
  return std::get<routes::PublicRelay>(route).password;
}

}  // namespace zk::client
