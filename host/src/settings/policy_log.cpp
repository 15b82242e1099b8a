#include <string>

#include <fmt/format.h>

#include "zorvik/host/settings/policy.hpp"

namespace zorvik::settings {

namespace {

std::string_view choice_name(std::uint8_t value) {
  switch (value) {
    case 1:
      return "Always";
    case 2:
      return "Never";
    default:
      return "Person";
  }
}

}  // namespace

std::string log_form(ClipboardPolicy value) {
  return std::string(choice_name(static_cast<std::uint8_t>(value)));
}

std::string log_form(ChatHistoryPolicy value) {
  return std::string(choice_name(static_cast<std::uint8_t>(value)));
}

std::string log_form(const AppPolicy& p) {
  return fmt::format(
      "AppPolicy {{ chat_name: {}, session_window: {}, sound: {}, tray: {}, direct: {}, "
      "device_name: {}, personal_password: {}, clipboard: {}, chat_history: {}, "
      "chat_history_folder: {} }}",
      p.chat_name, p.session_window, p.sound, p.tray, p.direct, p.device_name, p.personal_password,
      log_form(p.clipboard), log_form(p.chat_history), p.chat_history_folder);
}

std::string log_form(const DevicePolicy& p) {
  return fmt::format(
      "DevicePolicy {{ allow_password: {}, allow_leave: {}, allow_files: {}, app: {}, "
      "keep_logs: {} }}",
      p.allow_password, p.allow_leave, p.allow_files, log_form(p.app), p.keep_logs);
}

}  // namespace zorvik::settings
