// The program's entry: command line, log, panic hook, start line, then one window.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zorvik {

struct SupportCli {
  std::optional<std::string> relay;
  bool share = false;
  std::optional<std::string> connect;
  std::optional<std::filesystem::path> log_file;
  bool debug = false;
  std::optional<std::uint16_t> session_bar;
};

// The relay used when neither --relay nor ZORVIK_RELAY names one.
inline constexpr const char* kBuiltInRelay = "https://relay.zorvik.net";

// Runs the program; the result is the process exit status.
int support_main(int argc, char** argv);

// The arguments that precede the port when this executable is started as a session bar: set
// once, before the support window runs; unset in a session bar.
const std::vector<std::string>* session_bar_args();
void set_session_bar_args(std::vector<std::string> args);

}  // namespace zorvik
