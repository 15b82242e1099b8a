// The error texts the program builds in its rarely taken failure branches, and the context
// messages put in front of failed file, connection and sound-device operations. Kept in one
// place so each wording exists once.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "zk/base/error.hpp"

namespace zk::errors {

// Failure-branch errors. Where another error fills the text, the caller passes its short form:
// the earlier error is not kept as a cause.
Error bad_settings(std::string_view reader_text);
Error bad_picture(std::string_view reader_text);
Error bad_request(std::string_view reader_text);
Error no_answer(std::string_view address);
Error server_identity_check_failed();
Error window_shell_failed(std::string_view shell_text);
Error capture_failed(std::string_view capture_text);
Error enumerate_displays_failed(std::string_view enumeration_text);
Error openh264_encoder_failed(std::string_view openh264_text);
Error encode_failed(std::string_view openh264_text);
Error openh264_decoder_failed(std::string_view openh264_text);
Error decode_failed(std::string_view openh264_text);
Error empty_picture();

// The port a dialled address names: "host:port" and "[v6]:port" give their port; an address
// without one (a bare name, IPv4 or unbracketed IPv6 address) gives the default 21420.
std::string dialled_port(std::string_view address);

// Context messages, for add_context_on_failure.
std::string read_context(const std::filesystem::path& path);
std::string parse_context(const std::filesystem::path& path);
std::string create_context(const std::filesystem::path& folder);
std::string could_not_connect_context(std::string_view address);
std::string websocket_connect_context(std::string_view url);
std::string cannot_write_context(const std::filesystem::path& path);
std::string cannot_create_context(const std::filesystem::path& folder);
std::string cannot_create_file_in_context(const std::filesystem::path& folder);
// `description` is absent when the audio layer cannot name the device.
std::string sound_device_context(const std::string* description);

}  // namespace zk::errors
