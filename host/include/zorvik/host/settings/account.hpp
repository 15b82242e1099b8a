// The account signed in on this computer.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <boost/describe/class.hpp>

#include "zk/base/json.hpp"
#include "zorvik/host/settings/policy.hpp"

namespace zorvik::settings {

struct Account {
  static constexpr std::string_view kName = "Account";
  static constexpr zk::base::JsonField json_field(std::string_view key) {
    return key == "server_url" || key == "token" || key == "username"
               ? zk::base::JsonField::required
               : zk::base::JsonField::defaulted;
  }

  std::string server_url;
  // A secret: kept in memory and in the settings file only, never logged or shown.
  std::string token;
  std::string username;
  std::string role;
  // Empty: the window says "your organization".
  std::string account_name;
  bool personal = false;
  std::optional<std::string> display_name;
  AppPolicy app_policy;

  friend bool operator==(const Account&, const Account&) = default;
};
BOOST_DESCRIBE_STRUCT(Account, (),
                      (server_url, token, username, role, account_name, personal, display_name,
                       app_policy))

}  // namespace zorvik::settings
