// The table of command words, and the replies built from a handler's answer.
#include "zorvik/host/control/commands.hpp"

#include <array>

#include "handlers.hpp"
#include "zk/base/log.hpp"
#include "zorvik/host/control/records.hpp"
#include "zorvik/host/control/service.hpp"
#include "zorvik/host/host.hpp"

namespace zorvik::host::control {

namespace asio = boost::asio;

namespace {

using SyncHandler = Answer (*)(Host&, std::string_view);
using AsyncHandler = asio::awaitable<Answer> (*)(std::shared_ptr<Host>, std::shared_ptr<Enrolment>,
                                                 std::string);

struct Command {
  std::string_view word;
  SyncHandler sync = nullptr;
  AsyncHandler async = nullptr;
};

constexpr std::array kCommands = {
    Command{"bar", &handlers::bar},
    Command{"bar-bye", &handlers::bar_bye},
    Command{"board", &handlers::board},
    Command{"annotate", &handlers::annotate},
    Command{"bar-chat", &handlers::bar_chat},
    Command{"chat", &handlers::chat},
    Command{"bar-picture", &handlers::bar_picture},
    Command{"bar-image", &handlers::bar_image},
    Command{"disconnect", &handlers::disconnect},
    Command{"bar-control", &handlers::bar_control},
    Command{"bar-clipboard", &handlers::bar_clipboard},
    Command{"control-answer", &handlers::control_answer},
    Command{"rotate", &handlers::rotate},
    Command{"reload", &handlers::reload},
    Command{"settings", &handlers::settings},
    Command{"apply", &handlers::apply},
    Command{"chat-name", &handlers::chat_name},
    Command{"trust", &handlers::trust},
    Command{"set-password", &handlers::set_password},
    Command{"clear-password", &handlers::clear_password},
    Command{"leave-server", &handlers::leave_server},
    Command{"enroll", nullptr, &handlers::enroll},
    Command{"register", nullptr, &handlers::register_adhoc},
    Command{"add-to-account", nullptr, &handlers::add_to_account},
};

}  // namespace

asio::awaitable<Answer> run_command(std::shared_ptr<Host> host,
                                    std::shared_ptr<Enrolment> enrolment, std::string command,
                                    std::string argument) {
  for (const Command& known : kCommands) {
    if (known.word != command) continue;
    // Only the word: arguments carry passwords, tokens and enrolment blobs.
    zk::log::trace(kLogTarget, "control request {}", known.word);
    if (known.sync) co_return known.sync(*host, argument);
    co_return co_await known.async(std::move(host), std::move(enrolment), std::move(argument));
  }
  co_return StatusReply{};
}

std::string status_reply(Host& host) {
  auto text = HostStatus::serialize(host.status());
  return text ? std::move(*text) : std::string();
}

std::string settings_reply(Host& host, const zk::Result<std::string>& outcome) {
  // Asked before the settings lock is taken: it takes that lock itself.
  std::optional<std::filesystem::path> chat_folder = host.chat_folder();
  Reply reply;
  reply.settings = host.with_config(
      [](const settings::Config& config) { return HostSettings::from_config(config); });
  reply.settings->chat_folder = std::move(chat_folder);
  reply.settings->powertoys = host.powertoys();
  reply.ok = outcome.has_value();
  reply.message = outcome ? *outcome : outcome.error().chained_text();
  return Reply::serialize(reply);
}

std::string reply_text(Host& host, const Answer& answer) {
  if (std::holds_alternative<StatusReply>(answer)) return status_reply(host);
  if (const auto* settings = std::get_if<SettingsReply>(&answer)) {
    return settings_reply(host, settings->outcome);
  }
  return std::get<BareReply>(answer).text;
}

}  // namespace zorvik::host::control
