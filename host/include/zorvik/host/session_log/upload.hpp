// Sending a finished session log to the organisation's server: one POST to
// "{server}/api/session-logs" within 300 seconds, its outcome logged, never tried again.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "zk/client/api_client.hpp"
#include "zorvik/host/session_log/session_log.hpp"

namespace zorvik::session_log {

inline constexpr std::chrono::seconds kUploadLimit{300};

// Whether the server kept the log, or why the upload failed.
boost::asio::awaitable<zk::Result<bool>> send_session_log(Upload upload, std::string server_url,
                                                          std::optional<std::string> token,
                                                          zk::client::ApiOptions options = {});

// As send_session_log, and logs the outcome; callers start it and do not wait for it.
boost::asio::awaitable<void> upload_session_log(Upload upload, std::string server_url,
                                                std::optional<std::string> token,
                                                zk::client::ApiOptions options = {});

}  // namespace zorvik::session_log
