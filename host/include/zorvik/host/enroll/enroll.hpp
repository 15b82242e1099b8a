// Joining a server: enrolment with an organisation's enrolment link, adding this computer to the
// account signed in here, and ad-hoc registration. Each presents this computer's public keys to
// the server's web API, checks the server's signing key and answers the new link. None writes
// the settings: the network calls run unlocked on the settings as they were, and the control
// service then puts the link into the host's settings under their lock, the leave rule checked
// again, so that nothing another writer saved meanwhile is lost.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "zk/base/error.hpp"
#include "zk/client/api_client.hpp"
#include "zorvik/host/settings/account.hpp"
#include "zorvik/host/settings/config.hpp"
#include "zorvik/host/settings/server_link.hpp"

namespace zorvik::enroll {

struct Options {
  zk::client::ApiOptions api;
  // The operating system as the server is told it.
  std::function<std::string()> os_description;
};
// The system's description and the API client's defaults.
Options default_options();

// The organisation's rule against leaving its server: refused only when the settings hold a link
// whose policy forbids leaving.
zk::Status may_leave(const settings::Config& settings);

// With an enrolment blob; the link keeps the server's address as the web API client normalised
// it.
boost::asio::awaitable<zk::Result<settings::ServerLink>> enroll(
    const settings::Config& settings, std::string_view blob, Options options = default_options());

// Into the signed-in account, optionally into one of its groups.
boost::asio::awaitable<zk::Result<settings::ServerLink>> add_this_device(
    const settings::Config& settings, const settings::Account& account,
    std::optional<std::int64_t> group_id, Options options = default_options());

// Ad hoc, with the server at `server_url`.
boost::asio::awaitable<zk::Result<settings::ServerLink>> register_adhoc(
    const settings::Config& settings, std::string_view server_url,
    Options options = default_options());

}  // namespace zorvik::enroll
