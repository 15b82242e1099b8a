#include "zorvik/host/session_log/host_logs.hpp"

#include <boost/asio/post.hpp>

#include "zk/base/spawn.hpp"
#include "zorvik/host/session_log/session_log.hpp"
#include "zorvik/host/session_log/upload.hpp"

namespace zorvik::session_log {

namespace asio = boost::asio;

namespace {

class HostLog final : public host::SessionLog {
 public:
  explicit HostLog(zk::net::UnixClock clock) : log(std::move(clock)) {}
  void record(host::SessionLogKind kind, std::string_view who, std::string text) override {
    log.record(kind, who, std::move(text));
  }
  void add_picture(std::string_view who, std::string_view name,
                   std::span<const std::uint8_t> bytes) override {
    log.add_picture(who, name, bytes);
  }
  session_log::SessionLog log;
};

class HostLogs final : public host::SessionLogs {
 public:
  HostLogs(zk::client::ApiOptions options, zk::net::UnixClock clock)
      : options_(std::move(options)), clock_(std::move(clock)) {}

  std::unique_ptr<host::SessionLog> open() override { return std::make_unique<HostLog>(clock_); }

  void close_and_send(std::unique_ptr<host::SessionLog> log, host::SessionLogClosing closing,
                      asio::any_io_executor executor) override {
    auto* mine = dynamic_cast<HostLog*>(log.get());
    if (!mine) return;
    Upload upload = mine->log.finish(Side::Host, std::move(closing.device_name),
                                     std::move(closing.numeric_id), std::move(closing.peer));
    sign_device_proof(upload, closing.device_id, closing.identity_key, clock_);
    // Never inline: the caller holds the settings mutex.
    asio::post(executor, [executor, upload = std::move(upload), url = std::move(closing.server_url),
                          options = options_]() mutable {
      zk::base::spawn(
          executor, kLogTarget, "sending a session log",
          upload_session_log(std::move(upload), std::move(url), std::nullopt, std::move(options)));
    });
  }

 private:
  zk::client::ApiOptions options_;
  zk::net::UnixClock clock_;
};

}  // namespace

std::shared_ptr<host::SessionLogs> host_session_logs(zk::client::ApiOptions options,
                                                     zk::net::UnixClock clock) {
  return std::make_shared<HostLogs>(std::move(options), std::move(clock));
}

}  // namespace zorvik::session_log
