// The control service's commands: each command word's handler and the three forms its answer
// takes on the wire.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include <boost/asio/awaitable.hpp>

#include "zk/base/error.hpp"
#include "zorvik/host/control/enrolment.hpp"

namespace zorvik::host {

class Host;

namespace control {

// The host's status as compact JSON.
struct StatusReply {};
// A `Reply` with the command's success text or error, and the host settings after it.
struct SettingsReply {
  zk::Result<std::string> outcome;
};
// A text of the command's own: a JSON document, "null" or nothing.
struct BareReply {
  std::string text;
};
using Answer = std::variant<StatusReply, SettingsReply, BareReply>;

// Runs the command's handler to its end; a word that is no command gets the status. Handlers
// hold no host lock when they end, so building the reply may take any.
boost::asio::awaitable<Answer> run_command(std::shared_ptr<Host> host,
                                           std::shared_ptr<Enrolment> enrolment,
                                           std::string command, std::string argument);

// The reply line without its line feed; empty when the status or the settings reply cannot be
// written.
std::string reply_text(Host& host, const Answer& answer);
std::string status_reply(Host& host);
std::string settings_reply(Host& host, const zk::Result<std::string>& outcome);

}  // namespace control
}  // namespace zorvik::host
