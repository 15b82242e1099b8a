// Values several parts of the program derive from the settings.
#include <algorithm>
#include <string>

#include "zk/base/base64.hpp"
#include "zk/base/unicode_space.hpp"
#include "zorvik/host/data_dirs.hpp"
#include "zorvik/host/settings/certificate_trust.hpp"
#include "zorvik/host/settings/chat_history.hpp"
#include "zorvik/host/settings/config.hpp"

namespace zorvik::settings {

namespace fs = std::filesystem;

namespace {

template <class Choice>
Choice stricter(Choice a, Choice b) {
  // Never (2) over Always (1) over Person (0).
  return static_cast<Choice>(std::max(static_cast<int>(a), static_cast<int>(b)));
}

std::optional<std::string> trimmed_or_none(std::string_view text) {
  std::string_view trimmed = zk::base::trim_unicode_space(text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

}  // namespace

AppPolicy Config::effective_policy() const {
  const AppPolicy none;
  const AppPolicy& a = account ? account->app_policy : none;
  const AppPolicy& s = server && server->policy ? server->policy->app : none;
  AppPolicy merged;
  merged.chat_name = a.chat_name && s.chat_name;
  merged.session_window = a.session_window && s.session_window;
  merged.sound = a.sound && s.sound;
  merged.tray = a.tray && s.tray;
  merged.direct = a.direct && s.direct;
  merged.device_name = a.device_name && s.device_name;
  merged.personal_password = a.personal_password && s.personal_password;
  merged.clipboard = stricter(a.clipboard, s.clipboard);
  merged.chat_history = stricter(a.chat_history, s.chat_history);
  merged.chat_history_folder = a.chat_history_folder && s.chat_history_folder;
  return merged;
}

void Config::trust_cert(std::string_view host, std::string_view fingerprint) {
  std::string lower(host);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  remove_trusted_certs_of_host(trusted_certs, lower);
  trusted_certs.push_back(TrustedCert{lower, std::string(fingerprint)});
  register_trusted_certificate(lower, fingerprint);
}

void remove_trusted_certs_of_host(std::vector<TrustedCert>& certs, std::string_view host) {
  std::erase_if(certs, [&](const TrustedCert& cert) { return cert.host == host; });
}

bool lies_inside(const fs::path& path, const fs::path& folder) {
  auto p = path.begin();
  for (const auto& component : folder) {
    // A trailing separator adds an empty last component that names nothing.
    if (component.empty()) continue;
    if (p == path.end() || *p != component) return false;
    ++p;
  }
  return true;
}

std::optional<fs::path> chat_history_folder_in(const Config& config, const AppPolicy& policy,
                                               const fs::path& data_folder,
                                               const fs::path& machine_folder,
                                               const std::optional<fs::path>& documents) {
  bool on = config.chat_history;
  if (policy.chat_history == ChatHistoryPolicy::Never) on = false;
  if (policy.chat_history == ChatHistoryPolicy::Always) on = true;
  if (!on) return std::nullopt;
  if (policy.chat_history_folder && config.chat_history_dir) return *config.chat_history_dir;
  if (lies_inside(data_folder, machine_folder)) return data_folder / "chats";
  if (documents) return *documents / "Zorvik" / "Chats";
  return data_folder / "chats";
}

std::optional<fs::path> Config::chat_history_folder(const AppPolicy& policy,
                                                    const fs::path& data_folder) const {
  return chat_history_folder_in(*this, policy, data_folder, machine_data_dir(), documents_dir());
}

std::optional<zk::net::Secret<zk::net::kPasswordKeyLen>> Config::unattended_key_bytes() const {
  if (!unattended_key) return std::nullopt;
  auto bytes = zk::base::decode_base64(*unattended_key);
  if (!bytes || bytes->size() != zk::net::kPasswordKeyLen) return std::nullopt;
  zk::net::Secret<zk::net::kPasswordKeyLen> key(
      std::span<const std::uint8_t, zk::net::kPasswordKeyLen>(bytes->data(), bytes->size()));
  zk::net::wipe(bytes->data(), bytes->size());
  return key;
}

zk::Status Config::set_unattended_password(std::optional<std::string_view> password) {
  std::string_view trimmed = password ? zk::base::trim_unicode_space(*password) : "";
  if (trimmed.empty()) {
    unattended_key.reset();
    return {};
  }
  const auto salt = password_salt_bytes();
  auto key = zk::net::password_key(trimmed, salt);
  if (!key) return zk::fail(std::move(key.error()));
  unattended_key = zk::base::base64_encode(key->span());
  return {};
}

std::array<std::uint8_t, zk::net::kPasswordSaltLen> Config::password_salt_bytes() const {
  std::array<std::uint8_t, zk::net::kPasswordSaltLen> salt{};
  auto bytes = zk::base::decode_base64(password_salt);
  if (bytes && bytes->size() == salt.size()) std::copy(bytes->begin(), bytes->end(), salt.begin());
  return salt;
}

std::optional<std::string> Config::display_chat_name() const {
  // A blank display name hides the chat name too.
  if (account && account->display_name) return trimmed_or_none(*account->display_name);
  return trimmed_or_none(chat_name);
}

}  // namespace zorvik::settings
