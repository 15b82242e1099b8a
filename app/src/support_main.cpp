#include "zorvik/support_main.hpp"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "zk/base/error.hpp"
#include "zk/base/log.hpp"
#include "zk/base/panic.hpp"
#include "zk/net/cert_pinning.hpp"
#include "zk/net/tls_config.hpp"
#include "zorvik/gui/session_bar/session_bar_app.hpp"
#include "zorvik/gui/shell/termination.hpp"
#include "zorvik/gui/support/support_app.hpp"
#include "zorvik/host/bar/session_bar_link.hpp"
#include "zorvik/host/data_dirs.hpp"
#include "zorvik/host/settings/certificate_trust.hpp"
#include "zorvik/host/version.hpp"

namespace zorvik {
namespace {

constexpr const char* kTarget = "zorvik";

#if defined(__x86_64__)
constexpr const char* kArch = "x86_64";
#elif defined(__aarch64__)
constexpr const char* kArch = "aarch64";
#else
constexpr const char* kArch = "unknown";
#endif

// Parses the command line. Help and version answer 0, every parse error 2; success leaves
// `exit_code` empty.
std::optional<int> parse_command_line(int argc, char** argv, SupportCli& cli) {
  CLI::App app(
      "Zorvik Support: get or give remote help through the Zorvik relay, without an account",
      "zorvik-support");
  app.set_version_flag("-V,--version", "zorvik-support 0.43.0");
  app.add_option("--relay", cli.relay, "The relay server (defaults to the public Zorvik relay)")
      ->option_text("RELAY [env: ZORVIK_RELAY]")
      ->envname("ZORVIK_RELAY");
  app.add_flag("--share", cli.share,
               "Share this computer right away, as if \"My computer is being connected to\" was "
               "chosen");
  app.add_option("--connect", cli.connect,
                 "Connect to this ID right away, as if \"I am connecting to another computer\" "
                 "was chosen")
      ->option_text("ID");
  app.add_option("--log-file", cli.log_file,
                 "Write the log here instead of the support app's own folder")
      ->option_text("LOG_FILE");
  app.add_flag("--debug", cli.debug, "Log debug detail");
  app.add_option("--session-bar", cli.session_bar,
                 "The session bar for the computer being helped (the app starts it)")
      ->option_text("PORT")
      ->group("");
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::cout << app.help();
    return 0;
  } catch (const CLI::CallForVersion& e) {
    std::cout << e.what() << std::endl;
    return 0;
  } catch (const CLI::ParseError& e) {
    std::cerr << "error: " << e.what() << "\n\nUsage: zorvik-support [OPTIONS]\n\n"
              << "For more information, try '--help'.\n";
    return 2;
  }
  return std::nullopt;
}

void install_logger(const SupportCli& cli) {
  std::filesystem::path path =
      cli.log_file ? *cli.log_file : support_data_dir() / "zorvik-support.log";
  auto file = zk::log::rotate_log_file(path);
  std::unique_ptr<zk::log::Sink> sink;
  zk::log::Filter filter = zk::log::Filter::file_filter();
  if (file) {
    sink = zk::log::file_sink(std::move(*file));
    if (cli.debug) filter = zk::log::Filter::debug_filter();
  } else {
    std::fprintf(stderr, "cannot write the log file %s: %s\n", path.c_str(),
                 file.error().chained_text().c_str());
    sink = zk::log::stderr_sink();
    filter = cli.debug ? zk::log::Filter::debug_filter() : zk::log::Filter::console_filter();
  }
  if (const char* text = std::getenv(zk::log::kFilterVariable)) {
    if (auto parsed = zk::log::Filter::parse(text)) filter = std::move(*parsed);
  }
  zk::log::install(std::move(sink), std::move(filter));
}

}  // namespace

const std::vector<std::string>* session_bar_args() {
  return host::bar::session_bar_args();
}

void set_session_bar_args(std::vector<std::string> args) {
  host::bar::set_session_bar_args(std::move(args));
}

int support_main(int argc, char** argv) {
  SupportCli cli;
  if (auto exit_code = parse_command_line(argc, argv, cli)) return *exit_code;

  install_logger(cli);
  zk::install_panic_hook();

  std::string relay = cli.relay ? *cli.relay : kBuiltInRelay;
  zk::log::info(kTarget, "Zorvik Support {} starting: os={} arch={}, relay {}", kVersion, "linux",
                kArch, relay);

  zk::net::install_tls_provider();
  // Pins read from config.json and added later reach the TLS layer at once.
  settings::set_trust_certificate(zk::net::trust_certificate);

  // Logout, shutdown and a closed terminal end the program as closing its window does.
  gui::shell::end_on_termination_signals();
  zk::Status result;
  if (cli.session_bar) {
    result = gui::session_bar::run_session_bar(*cli.session_bar);
  } else {
    set_session_bar_args({"--session-bar"});
    result = gui::support::run_support_app(relay, cli.connect, cli.share);
  }
  if (!result) {
    std::string report = "Error: " + result.error().report_text() + "\n";
    std::fwrite(report.data(), 1, report.size(), stderr);
    return 1;
  }
  return 0;
}

}  // namespace zorvik
