#include "zorvik/host/session_log/upload.hpp"

#include "zk/base/json.hpp"
#include "zk/base/log.hpp"

namespace zorvik::session_log {

namespace asio = boost::asio;

asio::awaitable<zk::Result<bool>> send_session_log(Upload upload, std::string server_url,
                                                   std::optional<std::string> token,
                                                   zk::client::ApiOptions options) {
  options.time_limit = kUploadLimit;
  auto api = zk::client::ApiClient::create(server_url, std::move(token), std::move(options));
  if (!api) co_return zk::fail(std::move(api.error()));
  auto body = zk::base::to_json(upload);
  if (!body) co_return zk::fail(std::move(body.error()));
  zk::client::HttpRequest request =
      api->http_request("POST", api->base_url() + "/api/session-logs");
  request.body = std::move(*body);
  request.content_type = "application/json";
  auto response = co_await api->send(std::move(request));
  if (!response) co_return zk::fail(std::move(response.error()));
  if (response->status < 200 || response->status > 299) {
    std::string message = zk::client::api_error_message(response->body)
                              .value_or(fmt::format("{:03}", response->status));
    co_return zk::fail(zk::Error::from_component(zk::client::ApiError{std::move(message)}));
  }
  co_return zk::client::session_log_kept(response->body);
}

asio::awaitable<void> upload_session_log(Upload upload, std::string server_url,
                                         std::optional<std::string> token,
                                         zk::client::ApiOptions options) {
  const std::size_t events = upload.events.size();
  auto kept = co_await send_session_log(std::move(upload), server_url, std::move(token),
                                        std::move(options));
  if (!kept) {
    zk::log::warn(kLogTarget, "cannot send the connection log to {}: {}", server_url, kept.error());
  } else if (*kept) {
    zk::log::info(kLogTarget, "connection log sent to {} ({} events)", server_url, events);
  } else {
    zk::log::info(kLogTarget, "{} does not keep this connection log", server_url);
  }
}

}  // namespace zorvik::session_log
