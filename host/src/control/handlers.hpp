// The handlers behind the control commands, in three files: the session bar's, the settings',
// and the server link's.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "zorvik/host/control/commands.hpp"
#include "zorvik/host/control/enrolment.hpp"

namespace zorvik::host::control::handlers {

// The session bar and the people connected.
Answer bar(Host& host, std::string_view argument);
Answer bar_bye(Host& host, std::string_view argument);
Answer board(Host& host, std::string_view argument);
Answer annotate(Host& host, std::string_view argument);
Answer bar_chat(Host& host, std::string_view argument);
Answer chat(Host& host, std::string_view argument);
Answer bar_picture(Host& host, std::string_view argument);
Answer bar_image(Host& host, std::string_view argument);
Answer disconnect(Host& host, std::string_view argument);
Answer bar_control(Host& host, std::string_view argument);
Answer bar_clipboard(Host& host, std::string_view argument);
Answer control_answer(Host& host, std::string_view argument);

// The host's password and settings.
Answer rotate(Host& host, std::string_view argument);
Answer reload(Host& host, std::string_view argument);
Answer settings(Host& host, std::string_view argument);
Answer apply(Host& host, std::string_view argument);
Answer chat_name(Host& host, std::string_view argument);
Answer trust(Host& host, std::string_view argument);
Answer set_password(Host& host, std::string_view argument);
Answer clear_password(Host& host, std::string_view argument);

// The server link.
Answer leave_server(Host& host, std::string_view argument);
boost::asio::awaitable<Answer> enroll(std::shared_ptr<Host> host,
                                      std::shared_ptr<Enrolment> enrolment, std::string argument);
boost::asio::awaitable<Answer> register_adhoc(std::shared_ptr<Host> host,
                                              std::shared_ptr<Enrolment> enrolment,
                                              std::string argument);
boost::asio::awaitable<Answer> add_to_account(std::shared_ptr<Host> host,
                                              std::shared_ptr<Enrolment> enrolment,
                                              std::string argument);

// A settings reply's outcome.
inline Answer succeeded(std::string text) {
  return SettingsReply{std::move(text)};
}
inline Answer failed(zk::Error error) {
  return SettingsReply{zk::fail(std::move(error))};
}

}  // namespace zorvik::host::control::handlers
