// The host settings view: filled from the settings, written back under the organisation's
// policy, and the gates that policy sets on the other settings commands.
#include "zk/base/base64.hpp"
#include "zk/base/unicode_space.hpp"
#include "zk/net/digest.hpp"
#include "zorvik/host/control/policy_gates.hpp"
#include "zorvik/host/control/records.hpp"
#include "zorvik/host/settings/config.hpp"

namespace zorvik::host::control {

namespace {

const settings::DevicePolicy* link_policy(const settings::Config& config) {
  if (!config.server || !config.server->policy) return nullptr;
  return &*config.server->policy;
}

}  // namespace

bool own_password_allowed(const settings::Config& config) {
  const settings::DevicePolicy* policy = link_policy(config);
  return policy == nullptr || policy->allow_password;
}

bool may_leave_server(const settings::Config& config) {
  const settings::DevicePolicy* policy = link_policy(config);
  return policy == nullptr || policy->allow_leave;
}

HostSettings HostSettings::from_config(const settings::Config& config) {
  HostSettings view;
  view.device_name = config.device_name;
  view.allow_direct = config.allow_direct;
  view.direct_port = config.direct_port;
  view.lan_discovery = config.lan_discovery;
  view.hardware_encoding = config.hardware_encoding;
  view.skip_key_remaps = config.skip_key_remaps;
  view.powertoys = false;
  view.share_clipboard = config.share_clipboard;
  view.chat_history = config.chat_history;
  view.chat_folder.reset();
  view.server = config.server;
  view.has_password = config.unattended_key.has_value();
  // A key that does not decode is fingerprinted as no bytes at all.
  auto noise_public = zk::base::decode_base64(config.keys.noise_public);
  view.fingerprint =
      zk::net::short_fingerprint(noise_public ? std::span<const std::uint8_t>(*noise_public)
                                              : std::span<const std::uint8_t>());
  return view;
}

void HostSettings::apply_to_config(settings::Config& config) const {
  const settings::DevicePolicy* policy = link_policy(config);
  if (policy == nullptr || policy->app.device_name) {
    const std::string_view name = zk::base::trim_unicode_space(device_name);
    if (!name.empty()) config.device_name = std::string(name);
  }
  if (policy == nullptr || policy->app.direct) {
    config.allow_direct = allow_direct;
    config.lan_discovery = lan_discovery;
    if (direct_port != 0) config.direct_port = direct_port;
  }
  config.hardware_encoding = hardware_encoding;
  config.skip_key_remaps = skip_key_remaps;
  config.share_clipboard = share_clipboard;
  if (policy == nullptr || policy->app.chat_history == settings::ChatHistoryPolicy::Person) {
    config.chat_history = chat_history;
  }
}

}  // namespace zorvik::host::control
