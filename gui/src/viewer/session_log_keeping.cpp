// The log this side keeps of each connection of a session window, for the organisation it
// signed in with: begun when the session connects, added to by the session's events, finished
// when the window closes or connects again, and uploaded once.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <fmt/format.h>

#include "zk/base/log.hpp"
#include "zorvik/gui/viewer/session_window.hpp"
#include "zorvik/host/session_log/upload.hpp"

namespace zorvik::gui::viewer {

namespace {

constexpr std::string_view kTarget = "zorvik::gui::viewer";
namespace th = zk::proto::to_host;

const char* level_name(std::uint8_t level) {
  static constexpr const char* kLevels[] = {"view", "control", "manage"};
  return level < 3 ? kLevels[level] : "unknown";
}

// The device ID the request names; none for a typed address.
std::optional<std::string> requested_device(const zk::client::Route& route) {
  if (const auto* server = std::get_if<zk::client::routes::Server>(&route)) return server->device;
  if (const auto* relay = std::get_if<zk::client::routes::PublicRelay>(&route))
    return relay->device;
  return std::nullopt;
}

// A server's address without the slashes that may end it.
std::string_view bare_url(std::string_view url) {
  while (url.ends_with('/'))
    url.remove_suffix(1);
  return url;
}

bool blank(std::string_view text) {
  return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

}  // namespace

std::optional<SessionLogTarget> session_log_target(const settings::Config& config) {
  if (!config.account || !config.server) return std::nullopt;
  const settings::Account& account = *config.account;
  const settings::ServerLink& link = *config.server;
  if (!link.enrolled || !link.policy || !link.policy->keep_logs) return std::nullopt;
  if (account.token.empty() || bare_url(account.server_url) != bare_url(link.url))
    return std::nullopt;
  SessionLogTarget target;
  target.server_url = account.server_url;
  target.token = account.token;
  target.user = account.display_name && !blank(*account.display_name) ? *account.display_name
                                                                      : account.username;
  target.keeper = blank(account.account_name) ? fmt::format("the organization of {}", target.user)
                                              : account.account_name;
  return target;
}

std::string SessionWindow::log_user() const {
  return log_target_ ? log_target_->user : std::string();
}

std::string SessionWindow::remote_author() const {
  if (chat_name_) return *chat_name_;
  return remote_name_.empty() ? target_text(request_.route) : remote_name_;
}

void SessionWindow::log_event(session_log::Kind kind, std::string_view who, std::string text) {
  if (session_log_) session_log_->record(kind, who, std::move(text));
}

void SessionWindow::start_session_log(const std::string& host_name, std::uint8_t access) {
  if (session_log_) return;
  std::optional<SessionLogTarget> target = context_.settings->session_log_target.get();
  if (!target) return;
  log_target_ = std::move(target);
  session_log_.emplace();
  session_log_->record(session_log::Kind::Start, log_target_->user,
                       fmt::format("connected to {} ({})", host_name, level_name(access)));
  send(th::KeepsLog{log_target_->keeper});
  if (std::find(log_keepers_.begin(), log_keepers_.end(), log_target_->keeper) ==
      log_keepers_.end())
    log_keepers_.insert(log_keepers_.begin(), log_target_->keeper);
  zk::log::info(kTarget, "session window {}: keeping a log of this session for {}", number_,
                log_target_->keeper);
}

void SessionWindow::finish_session_log() {
  if (!session_log_ || !log_target_) return;
  session_log::SessionLog log = std::move(*session_log_);
  session_log_.reset();
  SessionLogTarget target = *log_target_;
  std::string computer = remote_name_.empty() ? target_text(request_.route) : remote_name_;
  session_log::Upload upload = log.finish(session_log::Side::Controller, std::move(computer),
                                          requested_device(request_.route), target.user);
  if (!context_.runtime) {
    zk::log::warn(kTarget, "session window {}: the session log cannot be sent from here", number_);
    return;
  }
  // Named values moved in: a coroutine's by-value parameters are never braced temporaries.
  std::optional<std::string> token;
  if (!target.token.empty()) token = std::move(target.token);
  zk::client::ApiOptions options = log_upload_options;
  boost::asio::co_spawn(
      context_.runtime,
      session_log::upload_session_log(std::move(upload), std::move(target.server_url),
                                      std::move(token), std::move(options)),
      boost::asio::detached);
}

}  // namespace zorvik::gui::viewer
