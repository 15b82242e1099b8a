#include "zk/base/error_texts.hpp"

#include <algorithm>

namespace zk::errors {

Error bad_settings(std::string_view reader_text) {
  return Error::format("bad settings: {}", reader_text);
}

Error bad_picture(std::string_view reader_text) {
  return Error::format("bad picture: {}", reader_text);
}

Error bad_request(std::string_view reader_text) {
  return Error::format("bad request: {}", reader_text);
}

std::string dialled_port(std::string_view address) {
  constexpr std::string_view kDefault = "21420";
  std::string_view port;
  if (!address.empty() && address.front() == '[') {
    std::size_t close = address.find(']');
    if (close != std::string_view::npos && close + 1 < address.size() &&
        address[close + 1] == ':') {
      port = address.substr(close + 2);
    }
  } else if (std::count(address.begin(), address.end(), ':') == 1) {
    port = address.substr(address.find(':') + 1);
  }
  bool digits = !port.empty() &&
                std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; });
  return std::string(digits ? port : kDefault);
}

Error no_answer(std::string_view address) {
  return Error::format(
      "no answer from {}. A firewall on that computer is probably blocking the port: allow "
      "incoming TCP on it there (Linux: `sudo ufw allow {}/tcp`; Windows: allow Zorvik in Windows "
      "Firewall)",
      address, dialled_port(address));
}

Error server_identity_check_failed() {
  return Error::from_text("server identity check failed (key mismatch) \u2014 refusing to connect");
}

Error window_shell_failed(std::string_view shell_text) {
  return Error::format("{}", shell_text);
}

Error capture_failed(std::string_view capture_text) {
  return Error::format("capture: {}", capture_text);
}

Error enumerate_displays_failed(std::string_view enumeration_text) {
  return Error::format("enumerate displays: {}", enumeration_text);
}

Error openh264_encoder_failed(std::string_view openh264_text) {
  return Error::format("openh264 encoder: {}", openh264_text);
}

Error encode_failed(std::string_view openh264_text) {
  return Error::format("encode: {}", openh264_text);
}

Error openh264_decoder_failed(std::string_view openh264_text) {
  return Error::format("openh264 decoder: {}", openh264_text);
}

Error decode_failed(std::string_view openh264_text) {
  return Error::format("decode: {}", openh264_text);
}

Error empty_picture() {
  return Error::from_text("an empty picture");
}

std::string read_context(const std::filesystem::path& path) {
  return fmt::format("read {}", path.string());
}

std::string parse_context(const std::filesystem::path& path) {
  return fmt::format("parse {}", path.string());
}

std::string create_context(const std::filesystem::path& folder) {
  return fmt::format("create {}", folder.string());
}

std::string could_not_connect_context(std::string_view address) {
  return fmt::format(
      "could not connect to {} (is Zorvik running there with direct connections enabled?)",
      address);
}

std::string websocket_connect_context(std::string_view url) {
  return fmt::format("websocket connect to {}", url);
}

std::string cannot_write_context(const std::filesystem::path& path) {
  return fmt::format("cannot write {}", path.string());
}

std::string cannot_create_context(const std::filesystem::path& folder) {
  return fmt::format("cannot create {}", folder.string());
}

std::string cannot_create_file_in_context(const std::filesystem::path& folder) {
  return fmt::format("cannot create a file in {}", folder.string());
}

std::string sound_device_context(const std::string* description) {
  return fmt::format("sound device {}", description != nullptr ? *description : "?");
}

}  // namespace zk::errors
