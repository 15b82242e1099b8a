// The one-time password and the handshake configuration of each incoming connection.
#include "zk/base/base64.hpp"
#include "zk/base/panic.hpp"
#include "zk/net/one_time_code.hpp"
#include "zorvik/host/host.hpp"

namespace zorvik::host {

void Host::new_password() {
  // One password at a time from drawing to showing: two calls at once must not leave the
  // windows showing one password while handshakes offer the other's key.
  auto serial = password_.lock();
  std::string text = zk::net::random_code(zk::net::kOneTimePasswordLen);
  const auto salt = settings_->reading()->password_salt_bytes();
  auto key = zk::net::password_key(text, salt);
  if (!key) zk::panic("argon2: " + key.error().report_text());
  {
    auto credentials = credentials_.lock();
    credentials->password = text;
    credentials->password_hash = std::move(*key);
  }
  // The key is offered before the windows show its password.
  status_.lock()->otp = std::move(text);
  serial.unlock();
  notify_changed();
}

zk::Result<zk::net::secure::HostHandshakeConfig> Host::host_config(
    std::optional<zk::net::secure::TicketCheck> ticket, bool password_access) const {
  zk::net::secure::HostHandshakeConfig out;
  out.os = seams_.os_description();
  auto config = settings_->reading();
  if (password_access) {
    {
      auto credentials = credentials_.lock();
      out.slot_keys.emplace_back(credentials->password_hash.span());
    }
    const bool policy_allows =
        !config->server || !config->server->policy || config->server->policy->allow_password;
    if (auto unattended = config->unattended_key_bytes(); unattended && policy_allows) {
      out.slot_keys.push_back(std::move(*unattended));
    }
  }
  out.device_name = config->device_name;
  out.salt = config->password_salt_bytes();
  auto secret = zk::base::decode_base64(config->keys.noise_secret);
  if (!secret) return zk::fail(std::move(secret.error()));
  if (secret->size() != zk::net::SecretKey::size()) {
    zk::net::wipe(secret->data(), secret->size());
    return zk::fail(zk::Error::format("the device's Noise key has {} bytes, not {}", secret->size(),
                                      zk::net::SecretKey::size()));
  }
  out.static_key = zk::net::SecretKey(std::span<const std::uint8_t, 32>(secret->data(), 32));
  zk::net::wipe(secret->data(), secret->size());
  out.ticket_check = std::move(ticket);
  out.password_level = zk::proto::AccessLevel::Control;
  return out;
}

}  // namespace zorvik::host
