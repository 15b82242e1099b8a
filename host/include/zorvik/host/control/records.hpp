// The records of the loopback control link between the host and the program's own processes
// (the session bar): compact JSON on one line, every key written in order. A record is read from
// an object or an array of its values; every reading error ends " at line {} column {}".
//
// On this link a path without a UTF-8 form is written with U+FFFD for its bad bytes, so one odd
// folder or picture name never makes a reply unwritable; the settings file keeps refusing them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <boost/describe/class.hpp>

#include "zk/base/error.hpp"
#include "zk/base/json.hpp"
#include "zorvik/host/settings/account.hpp"
#include "zorvik/host/settings/server_link.hpp"

namespace zorvik::settings {
struct Config;
}

namespace zorvik::host::control {

// The host's settings as "settings" shows and "apply" changes them.
struct HostSettings {
  static constexpr std::string_view kName = "HostSettings";
  // Five switches have defaults; `server` may be left out of the object form only.
  static constexpr zk::base::JsonField json_field(std::string_view key) {
    if (key == "skip_key_remaps" || key == "powertoys" || key == "share_clipboard" ||
        key == "chat_history" || key == "chat_folder") {
      return zk::base::JsonField::defaulted;
    }
    if (key == "server") return zk::base::JsonField::optional;
    return zk::base::JsonField::required;
  }

  std::string device_name;
  bool allow_direct = false;
  std::uint16_t direct_port = 0;
  bool lan_discovery = false;
  bool hardware_encoding = false;
  bool skip_key_remaps = true;
  // Information only: the host fills it, "apply" ignores it.
  bool powertoys = false;
  bool share_clipboard = false;
  bool chat_history = true;
  // Where chat transcripts go now; information only.
  std::optional<std::filesystem::path> chat_folder;
  // Information only.
  std::optional<settings::ServerLink> server;
  // An unattended password is set; information only.
  bool has_password = false;
  // The short fingerprint of this computer's Noise public key; information only.
  std::string fingerprint;

  bool operator==(const HostSettings&) const = default;

  // The view of `config`, with `powertoys` false and no chat folder: the settings reply puts in
  // what the host knows of those.
  static HostSettings from_config(const settings::Config& config);
  // Writes the view back into `config`: what the organisation's policy fixes stays, a blank name
  // and port 0 keep the old ones, and what the view only shows is never written.
  void apply_to_config(settings::Config& config) const;

  static std::string serialize(const HostSettings& value);
  static zk::Result<HostSettings> deserialize(std::string_view text);
};
BOOST_DESCRIBE_STRUCT(HostSettings, (),
                      (device_name, allow_direct, direct_port, lan_discovery, hardware_encoding,
                       skip_key_remaps, powertoys, share_clipboard, chat_history, chat_folder,
                       server, has_password, fingerprint))

// The control service's answer to a request.
struct Reply {
  static constexpr std::string_view kName = "Reply";

  bool ok = false;
  // A sentence for the person; empty when there is nothing to say.
  std::string message;
  // The host settings, for the requests that concern them.
  std::optional<HostSettings> settings;

  bool operator==(const Reply&) const = default;

  static std::string serialize(const Reply& value);
  static zk::Result<Reply> deserialize(std::string_view text);
};
BOOST_DESCRIBE_STRUCT(Reply, (), (ok, message, settings))

// A chat line typed into the session bar for one session.
struct BarChat {
  static constexpr std::string_view kName = "BarChat";

  std::uint64_t session = 0;
  std::string text;

  bool operator==(const BarChat&) const = default;

  static std::string serialize(const BarChat& value);
  static zk::Result<BarChat> deserialize(std::string_view text);
};
BOOST_DESCRIBE_STRUCT(BarChat, (), (session, text))

// A chat picture passed between the session bar and the host.
struct BarPicture {
  static constexpr std::string_view kName = "BarPicture";

  std::optional<std::uint64_t> session;
  // The picture's file name.
  std::string name;
  // The file's bytes, standard padded base64.
  std::string data;

  bool operator==(const BarPicture&) const = default;

  // No picture is written as "null".
  static std::string serialize(const std::optional<BarPicture>& value);
  static zk::Result<BarPicture> deserialize(std::string_view text);
  // The answer to "bar-picture": a picture, or "null" for none.
  static zk::Result<std::optional<BarPicture>> deserialize_answer(std::string_view text);
};
BOOST_DESCRIBE_STRUCT(BarPicture, (), (session, name, data))

// The request to add this computer to a signed-in account; only read.
struct AddToAccount {
  static constexpr std::string_view kName = "AddToAccount";

  settings::Account account;
  std::optional<std::int64_t> group_id;

  bool operator==(const AddToAccount&) const = default;

  static zk::Result<AddToAccount> deserialize(std::string_view text);
};
BOOST_DESCRIBE_STRUCT(AddToAccount, (), (account, group_id))

}  // namespace zorvik::host::control
