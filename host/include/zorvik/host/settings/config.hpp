// The settings file "config.json": one Config record of 36 keys, written pretty with its keys in
// declaration order, read with every key but `keys` and `password_salt` defaulted.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/describe/class.hpp>

#include "zk/base/error.hpp"
#include "zk/base/json.hpp"
#include "zk/net/password_key.hpp"
#include "zk/net/secret.hpp"
#include "zorvik/host/settings/account.hpp"
#include "zorvik/host/settings/choices.hpp"
#include "zorvik/host/settings/device_keys.hpp"
#include "zorvik/host/settings/local_records.hpp"
#include "zorvik/host/settings/policy.hpp"
#include "zorvik/host/settings/server_link.hpp"

namespace zorvik::settings {

inline constexpr std::uint16_t kDefaultDirectPort = 21420;
inline constexpr float kDefaultChatTextSize = 16.0F;
inline constexpr std::uint32_t kDefaultAudioBitrate = 96000;

struct Config {
  static constexpr std::string_view kName = "Config";
  static constexpr zk::base::JsonField json_field(std::string_view key) {
    return key == "keys" || key == "password_salt" ? zk::base::JsonField::required
                                                   : zk::base::JsonField::defaulted;
  }
  // The host name is asked for only when the key is absent.
  static void json_fill_absent(Config& config, std::string_view key);

  std::string device_name;
  DeviceKeys keys;
  // 16 random bytes, standard padded base64: the salt of this computer's password hashes.
  std::string password_salt;
  // Standard base64 of the unattended password's 32-byte Argon2id hash. Password-equivalent:
  // never logged, never sent in a control reply.
  std::optional<std::string> unattended_key;
  bool allow_direct = true;
  std::uint16_t direct_port = kDefaultDirectPort;
  bool lan_discovery = true;
  std::optional<ServerLink> server;
  std::optional<Account> account;
  std::vector<std::string> recent;
  Quality quality = Quality::Balanced;
  // None follows the system.
  std::optional<bool> dark_mode;
  bool single_key_presses = true;
  bool hold_long_presses = true;
  std::string chat_name;
  bool chat_sound = true;
  float chat_text_size = kDefaultChatTextSize;
  bool chat_history = true;
  std::optional<std::filesystem::path> chat_history_dir;
  bool keep_ended_sessions = false;
  std::optional<std::filesystem::path> screenshot_dir;
  std::optional<std::filesystem::path> recording_dir;
  bool show_session_stats = false;
  bool hide_when_connected = true;
  bool floating_toolbar = true;
  bool keep_in_tray = true;
  bool allow_60fps = false;
  bool hardware_encoding = true;
  // Carried for controllers; nothing on Linux remaps keys behind the program's back.
  bool skip_key_remaps = true;
  ClipboardMode clipboard_mode = ClipboardMode::BothWays;
  bool share_clipboard = false;
  bool remote_audio = true;
  std::uint32_t audio_bitrate = kDefaultAudioBitrate;
  // By device ID, or by the lower-cased address of a direct connection.
  std::map<std::string, RememberedDisplay> last_displays;
  std::vector<TrustedCert> trusted_certs;
  std::vector<MacroDef> macros;

  friend bool operator==(const Config&, const Config&) = default;

  // The settings file's whole text. A chat text size that is not finite is written as the
  // default, so the file stays readable.
  static zk::Result<std::string> serialize(const Config& config);
  static zk::Result<Config> deserialize(std::string_view text);

  // The settings store. `load` makes and saves fresh settings only when config.json does not
  // exist; a file that exists but cannot be read or parsed is left as it is and the error
  // returned. `save` replaces config.json whole, durably, one save at a time.
  static zk::Result<Config> load(const std::filesystem::path& folder);
  static zk::Status save(const std::filesystem::path& folder, const Config& config);
  // Fresh settings: new keys, a new salt, the host name, defaults everywhere else.
  static Config new_();

  // The account's and the server's app policies merged: each switch on only when on for both,
  // each choice the stricter of the two.
  AppPolicy effective_policy() const;
  // Trusts `fingerprint` for `host` (lower-cased), replacing the host's earlier entries, and
  // registers it with the certificate pinning at once. The caller saves.
  void trust_cert(std::string_view host, std::string_view fingerprint);
  // Where chat transcripts go; none when chat history is off.
  std::optional<std::filesystem::path> chat_history_folder(
      const AppPolicy& policy, const std::filesystem::path& data_folder) const;
  // The unattended password's hash, when one is stored and decodes to 32 bytes.
  std::optional<zk::net::Secret<zk::net::kPasswordKeyLen>> unattended_key_bytes() const;
  // Stores the hash of the trimmed password, or clears it for none or a blank text.
  zk::Status set_unattended_password(std::optional<std::string_view> password);
  // The decoded salt; 16 zero bytes when it does not decode to 16 bytes.
  std::array<std::uint8_t, zk::net::kPasswordSaltLen> password_salt_bytes() const;
  // The account's display name when there is one, else the chat name; trimmed, none if blank.
  std::optional<std::string> display_chat_name() const;
};
BOOST_DESCRIBE_STRUCT(Config, (),
                      (device_name, keys, password_salt, unattended_key, allow_direct, direct_port,
                       lan_discovery, server, account, recent, quality, dark_mode,
                       single_key_presses, hold_long_presses, chat_name, chat_sound, chat_text_size,
                       chat_history, chat_history_dir, keep_ended_sessions, screenshot_dir,
                       recording_dir, show_session_stats, hide_when_connected, floating_toolbar,
                       keep_in_tray, allow_60fps, hardware_encoding, skip_key_remaps,
                       clipboard_mode, share_clipboard, remote_audio, audio_bitrate, last_displays,
                       trusted_certs, macros))

}  // namespace zorvik::settings
