// The server calls behind the control commands "enroll", "register" and "add-to-account". Each
// asks a server for a new link for this computer, as the settings given describe it, and answers
// the link; none touches the settings file or the running host. The control service puts the
// link into the host's settings under their lock, saves them from there and restarts the
// network services, so that nothing another writer saved meanwhile is lost.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "zk/base/error.hpp"
#include "zorvik/host/settings/account.hpp"
#include "zorvik/host/settings/config.hpp"
#include "zorvik/host/settings/server_link.hpp"

namespace zorvik::host::control {

class Enrolment {
 public:
  virtual ~Enrolment() = default;
  // With an organisation's enrolment blob.
  virtual boost::asio::awaitable<zk::Result<settings::ServerLink>> enroll(settings::Config current,
                                                                          std::string blob) = 0;
  // Ad hoc, with the server at `server`.
  virtual boost::asio::awaitable<zk::Result<settings::ServerLink>> register_adhoc(
      settings::Config current, std::string server) = 0;
  // Into a signed-in account, optionally into one of its groups.
  virtual boost::asio::awaitable<zk::Result<settings::ServerLink>> add_this_device(
      settings::Config current, settings::Account account,
      std::optional<std::int64_t> group_id) = 0;
};

}  // namespace zorvik::host::control
