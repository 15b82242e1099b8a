// The host's own settings: the one-time password, reloading the settings file, the settings
// view and its changes, the chat name, trusted certificates and the unattended password. Each
// change goes through the program's settings store, which makes it and saves it under its lock,
// so no command or window loses another's change; the lock is let go before the services
// restart and before the reply.
#include <fmt/format.h>

#include "handlers.hpp"
#include "zk/base/error_texts.hpp"
#include "zk/base/unicode_space.hpp"
#include "zorvik/host/control/policy_gates.hpp"
#include "zorvik/host/control/records.hpp"
#include "zorvik/host/control/request_line.hpp"
#include "zorvik/host/host.hpp"

namespace zorvik::host::control::handlers {

using zk::base::trim_unicode_space;

namespace {

constexpr std::size_t kChatNameLength = 60;
constexpr std::size_t kShortestPassword = 8;

bool starts_character(char byte) {
  return (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
}

// Characters (Unicode scalar values) of valid UTF-8.
std::size_t characters(std::string_view text) {
  std::size_t count = 0;
  for (char c : text)
    count += starts_character(c) ? 1 : 0;
  return count;
}

// The first `limit` characters of valid UTF-8.
std::string_view first_characters(std::string_view text, std::size_t limit) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (starts_character(text[i]) && seen++ == limit) return text.substr(0, i);
  }
  return text;
}

// Runs `change` on the host's settings and saves them, both under the settings lock.
template <class F>
zk::Status change_and_save(Host& host, F&& change) {
  return host.settings().update(std::forward<F>(change));
}

// The unattended password shows in the status block.
void show_unattended(Host& host) {
  const bool unattended = host.with_config(
      [](const settings::Config& config) { return config.unattended_key.has_value(); });
  host.update_status([&](HostStatus& status) { status.unattended = unattended; });
}

}  // namespace

Answer rotate(Host& host, std::string_view) {
  host.new_password();
  return StatusReply{};
}

Answer reload(Host& host, std::string_view) {
  // A file that does not load keeps the settings the host has.
  if (!host.settings().reload()) return StatusReply{};
  host.start_services();
  return StatusReply{};
}

Answer settings(Host&, std::string_view) {
  return succeeded("");
}

Answer apply(Host& host, std::string_view argument) {
  auto view = HostSettings::deserialize(argument);
  if (!view) return failed(zk::errors::bad_settings(view.error().chained_text()));
  auto saved = change_and_save(host, [&](settings::Config& config) -> zk::Status {
    view->apply_to_config(config);
    return {};
  });
  // The change stays in memory, but the services do not restart on settings not saved.
  if (!saved) return failed(std::move(saved.error()));
  host.start_services();
  return succeeded("Saved");
}

Answer chat_name(Host& host, std::string_view argument) {
  const std::string name(first_characters(trim_unicode_space(argument), kChatNameLength));
  auto saved = change_and_save(host, [&](settings::Config& config) -> zk::Status {
    config.chat_name = name;
    return {};
  });
  if (!saved) return failed(std::move(saved.error()));
  host.announce_chat_name();
  return succeeded("Saved.");
}

Answer trust(Host& host, std::string_view argument) {
  const auto parts = split_at_space(argument);
  if (!parts) return failed(zk::Error::from_text("trust <host> <fingerprint>"));
  const std::string_view name = parts->first;
  auto saved = change_and_save(host, [&](settings::Config& config) -> zk::Status {
    config.trust_cert(name, trim_unicode_space(parts->second));
    return {};
  });
  if (!saved) return failed(std::move(saved.error()));
  return succeeded(fmt::format("The certificate of {} is trusted.", name));
}

Answer set_password(Host& host, std::string_view argument) {
  // Counted as it is kept: without the white space at its ends.
  const std::string_view password = trim_unicode_space(argument);
  bool refused = false;
  auto saved = change_and_save(host, [&](settings::Config& config) -> zk::Status {
    if (!own_password_allowed(config)) {
      refused = true;
      return zk::fail(zk::Error::from_text(std::string(kNoOwnPasswordText)));
    }
    if (characters(password) < kShortestPassword) {
      refused = true;
      return zk::fail(zk::Error::from_text("Use at least 8 characters."));
    }
    return config.set_unattended_password(password);
  });
  if (!refused) show_unattended(host);
  if (!saved) return failed(std::move(saved.error()));
  return succeeded("Unattended password set.");
}

Answer clear_password(Host& host, std::string_view) {
  auto saved = change_and_save(
      host, [](settings::Config& config) { return config.set_unattended_password(std::nullopt); });
  show_unattended(host);
  if (!saved) return failed(std::move(saved.error()));
  return succeeded("Unattended password removed.");
}

}  // namespace zorvik::host::control::handlers
