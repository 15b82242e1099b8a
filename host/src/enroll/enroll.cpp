#include "zorvik/host/enroll/enroll.hpp"

#include "zk/base/base64.hpp"
#include "zk/client/api_requests.hpp"
#include "zk/media/system_info.hpp"
#include "zk/net/signature.hpp"
#include "zk/proto/enroll_blob.hpp"
#include "zorvik/host/control/policy_gates.hpp"
#include "zorvik/host/enroll/server_address.hpp"

namespace zorvik::enroll {

namespace asio = boost::asio;
using settings::ServerLink;
using zk::client::EnrollResponse;

namespace {

// What this computer shows the server of itself.
struct Presented {
  std::string identity_key;
  std::string noise_key;
  std::string hostname;
  std::string os;
};

zk::Result<Presented> presented(const settings::Config& settings, const Options& options) {
  auto signing = zk::net::signing_key_from_base64(settings.keys.identity_secret);
  if (!signing) return zk::fail(std::move(signing.error()));
  return Presented{zk::base::base64_encode(signing->verifying_key().bytes()),
                   settings.keys.noise_public, settings.device_name,
                   options.os_description ? options.os_description() : std::string()};
}

// URL schemes are case-insensitive, so "HTTPS://" is https and not a host name.
std::string with_lower_scheme(std::string_view url) {
  std::string text(url);
  const auto start = text.find_first_not_of(" \t\r\n");
  if (start == std::string::npos) return text;
  for (std::string_view scheme : {"https://", "http://"}) {
    if (text.size() - start < scheme.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < scheme.size(); ++i) {
      char c = text[start + i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      same = same && c == scheme[i];
    }
    if (same) {
      text.replace(start, scheme.size(), scheme);
      break;
    }
  }
  return text;
}

zk::Result<zk::client::ApiClient> api_for(std::string_view url, std::optional<std::string> token,
                                          const Options& options) {
  auto api = zk::client::ApiClient::create(with_lower_scheme(url), std::move(token), options.api);
  if (!api) return zk::fail(std::move(api.error()));
  if (auto secure = require_secure_server(api->base_url()); !secure)
    return zk::fail(std::move(secure.error()));
  return api;
}

ServerLink link_of(std::string url, std::string server_key, EnrollResponse answer, bool enrolled) {
  ServerLink link;
  link.url = std::move(url);
  link.server_key = std::move(server_key);
  link.device_id = std::move(answer.device_id);
  link.numeric_id = std::move(answer.numeric_id);
  link.enrolled = enrolled;
  return link;
}

// The key the server announces must be the one stored for it.
zk::Status pinned(const settings::Config& settings, const zk::client::ApiClient& api,
                  const std::string& announced, std::string_view refusal) {
  if (settings.server && same_server(settings.server->url, api.base_url()) &&
      settings.server->server_key != announced)
    return zk::fail(zk::Error::from_text(std::string(refusal)));
  return {};
}

asio::awaitable<zk::Result<ServerLink>> enroll_task(settings::Config settings, std::string text,
                                                    Options options) {
  auto blob = zk::proto::parse_enroll_blob(text);
  if (!blob) co_return zk::fail(std::move(blob.error()));
  if (auto leave = may_leave(settings); !leave) co_return zk::fail(std::move(leave.error()));
  auto api = api_for(blob->server_url, std::nullopt, options);
  if (!api) co_return zk::fail(std::move(api.error()));
  auto me = presented(settings, options);
  if (!me) co_return zk::fail(std::move(me.error()));
  const zk::client::EnrollRequest request{blob->token, me->identity_key, me->noise_key,
                                          me->hostname, me->os};
  auto answer = co_await api->call_json<EnrollResponse>("POST", "/api/enroll", request);
  if (!answer) co_return zk::fail(std::move(answer.error()).context("enrollment failed"));
  if (answer->server_key != blob->server_key) {
    co_return zk::fail(
        zk::Error::from_text("the server's key does not match the installer — refusing to enroll"));
  }
  std::string key = answer->server_key;
  co_return link_of(api->base_url(), std::move(key), std::move(*answer), true);
}

asio::awaitable<zk::Result<ServerLink>> add_task(settings::Config settings,
                                                 settings::Account account,
                                                 std::optional<std::int64_t> group_id,
                                                 Options options) {
  if (auto leave = may_leave(settings); !leave) co_return zk::fail(std::move(leave.error()));
  auto api = api_for(account.server_url, account.token, options);
  if (!api) co_return zk::fail(std::move(api.error()));
  auto info = co_await api->server_info();
  if (!info) co_return zk::fail(std::move(info.error()));
  if (auto ok = pinned(settings, *api, info->server_key,
                       "the server's key changed since this computer joined it — refusing to "
                       "continue");
      !ok)
    co_return zk::fail(std::move(ok.error()));
  auto me = presented(settings, options);
  if (!me) co_return zk::fail(std::move(me.error()));
  const zk::client::AddThisDeviceRequest request{me->identity_key, me->noise_key, me->hostname,
                                                 me->os, group_id};
  auto answer = co_await api->call_json<EnrollResponse>("POST", "/api/devices/add-this", request);
  if (!answer) co_return zk::fail(std::move(answer.error()).context("adding this computer failed"));
  if (answer->server_key != info->server_key) {
    co_return zk::fail(
        zk::Error::from_text("the server answered with a different key — refusing to continue"));
  }
  co_return link_of(api->base_url(), std::move(info->server_key), std::move(*answer), true);
}

asio::awaitable<zk::Result<ServerLink>> register_task(settings::Config settings, std::string url,
                                                      Options options) {
  if (auto leave = may_leave(settings); !leave) co_return zk::fail(std::move(leave.error()));
  auto api = api_for(url, std::nullopt, options);
  if (!api) co_return zk::fail(std::move(api.error()));
  auto info = co_await api->server_info();
  if (!info) co_return zk::fail(std::move(info.error()));
  if (auto ok = pinned(settings, *api, info->server_key,
                       "the server's key changed since this device registered — refusing to "
                       "connect");
      !ok)
    co_return zk::fail(std::move(ok.error()));
  auto me = presented(settings, options);
  if (!me) co_return zk::fail(std::move(me.error()));
  const zk::client::AdhocRegisterRequest request{me->identity_key, me->noise_key, me->hostname,
                                                 me->os};
  auto answer = co_await api->call_json<EnrollResponse>("POST", "/api/adhoc/register", request);
  if (!answer) co_return zk::fail(std::move(answer.error()));
  // The key the server announced is the one kept; an answer naming another is not trusted.
  if (answer->server_key != info->server_key) {
    co_return zk::fail(
        zk::Error::from_text("the server answered with a different key — refusing to continue"));
  }
  co_return link_of(api->base_url(), std::move(info->server_key), std::move(*answer), false);
}

}  // namespace

Options default_options() {
  Options options;
  options.os_description = zk::media::os_description;
  return options;
}

zk::Status may_leave(const settings::Config& settings) {
  if (!host::control::may_leave_server(settings))
    return zk::fail(zk::Error::from_text(std::string(host::control::kMayNotLeaveText)));
  return {};
}

// The coroutines take copies made here, never the caller's temporaries.
asio::awaitable<zk::Result<ServerLink>> enroll(const settings::Config& settings,
                                               std::string_view blob, Options options) {
  return enroll_task(settings, std::string(blob), std::move(options));
}

asio::awaitable<zk::Result<ServerLink>> add_this_device(const settings::Config& settings,
                                                        const settings::Account& account,
                                                        std::optional<std::int64_t> group_id,
                                                        Options options) {
  return add_task(settings, account, group_id, std::move(options));
}

asio::awaitable<zk::Result<ServerLink>> register_adhoc(const settings::Config& settings,
                                                       std::string_view server_url,
                                                       Options options) {
  return register_task(settings, std::string(server_url), std::move(options));
}

}  // namespace zorvik::enroll
