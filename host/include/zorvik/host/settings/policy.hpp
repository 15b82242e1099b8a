// What an organisation lets this computer and its person do. The server sends these records in
// the same JSON form as the settings file keeps them; the device agent logs them in their log
// form.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <boost/describe/class.hpp>
#include <boost/describe/enum.hpp>

#include "zk/base/json.hpp"

namespace zorvik::settings {

// Who decides: the person at the computer, or the organisation one way or the other. The order
// is the strictness order: a larger value wins a merge.
enum class ClipboardPolicy : std::uint8_t { Person, Always, Never };
BOOST_DESCRIBE_ENUM(ClipboardPolicy, Person, Always, Never)

enum class ChatHistoryPolicy : std::uint8_t { Person, Always, Never };
BOOST_DESCRIBE_ENUM(ChatHistoryPolicy, Person, Always, Never)

struct AppPolicy {
  static constexpr std::string_view kName = "AppPolicy";
  static constexpr zk::base::JsonField json_field(std::string_view) {
    return zk::base::JsonField::defaulted;
  }

  bool chat_name = true;
  bool session_window = true;
  bool sound = true;
  bool tray = true;
  bool direct = true;
  bool device_name = true;
  bool personal_password = true;
  ClipboardPolicy clipboard = ClipboardPolicy::Person;
  ChatHistoryPolicy chat_history = ChatHistoryPolicy::Person;
  bool chat_history_folder = true;

  friend bool operator==(const AppPolicy&, const AppPolicy&) = default;
};
BOOST_DESCRIBE_STRUCT(AppPolicy, (),
                      (chat_name, session_window, sound, tray, direct, device_name,
                       personal_password, clipboard, chat_history, chat_history_folder))

struct DevicePolicy {
  static constexpr std::string_view kName = "DevicePolicy";
  static constexpr zk::base::JsonField json_field(std::string_view) {
    return zk::base::JsonField::defaulted;
  }

  bool allow_password = false;
  bool allow_leave = false;
  bool allow_files = true;
  AppPolicy app;
  bool keep_logs = false;

  friend bool operator==(const DevicePolicy&, const DevicePolicy&) = default;
};
BOOST_DESCRIBE_STRUCT(DevicePolicy, (), (allow_password, allow_leave, allow_files, app, keep_logs))

// The log form: "DevicePolicy { allow_password: false, ... }", choices by their declared names.
std::string log_form(ClipboardPolicy value);
std::string log_form(ChatHistoryPolicy value);
std::string log_form(const AppPolicy& policy);
std::string log_form(const DevicePolicy& policy);

}  // namespace zorvik::settings

template <>
struct zk::base::JsonEnum<zorvik::settings::ClipboardPolicy> {
  static constexpr std::string_view kName = "ClipboardPolicy";
  static constexpr JsonRename kRename = JsonRename::snake_case;
  static constexpr std::string_view kTag = "";
};

template <>
struct zk::base::JsonEnum<zorvik::settings::ChatHistoryPolicy> {
  static constexpr std::string_view kName = "ChatHistoryPolicy";
  static constexpr JsonRename kRename = JsonRename::snake_case;
  static constexpr std::string_view kTag = "";
};

namespace zorvik::settings {
// Log lines take the log form: fmt::format("{}", policy).
struct PolicyLogFormatter : fmt::formatter<std::string_view> {
  template <class T, class Ctx>
  auto format(const T& value, Ctx& ctx) const {
    return fmt::formatter<std::string_view>::format(log_form(value), ctx);
  }
};
}  // namespace zorvik::settings

template <>
struct fmt::formatter<zorvik::settings::ClipboardPolicy> : zorvik::settings::PolicyLogFormatter {};
template <>
struct fmt::formatter<zorvik::settings::ChatHistoryPolicy> : zorvik::settings::PolicyLogFormatter {
};
template <>
struct fmt::formatter<zorvik::settings::AppPolicy> : zorvik::settings::PolicyLogFormatter {};
template <>
struct fmt::formatter<zorvik::settings::DevicePolicy> : zorvik::settings::PolicyLogFormatter {};
