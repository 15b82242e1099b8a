// The host's default neighbours: the system clock, the LAN announcement, the control service,
// the session engine, the device agent, the session logs, what the system says about itself, the
// chat transcripts and the session bar.

#include "zk/base/log.hpp"
#include "zk/media/foreground.hpp"
#include "zk/media/system_info.hpp"
#include "zorvik/host/agent/agent.hpp"
#include "zorvik/host/bar/session_bar_link.hpp"
#include "zorvik/host/chat/chat_store.hpp"
#include "zorvik/host/control/service.hpp"
#include "zorvik/host/diag/discovery.hpp"
#include "zorvik/host/seams.hpp"
#include "zorvik/host/session/session_seams.hpp"
#include "zorvik/host/session_log/host_logs.hpp"

namespace zorvik::host {

namespace asio = boost::asio;

namespace {

// The host's sessions keep their chat in the transcript store.
class KeptTranscript final : public ChatStore {
 public:
  KeptTranscript(std::optional<std::filesystem::path> folder, std::string peer)
      : store_(std::move(folder), std::move(peer)) {}
  zk::Status message(std::string_view author, std::string_view text) override {
    return store_.message(author, text);
  }
  zk::Status note(std::string_view text) override { return store_.note(text); }
  zk::Result<std::filesystem::path> picture(std::string_view author, std::string_view name,
                                            std::span<const std::uint8_t> bytes) override {
    return store_.picture(author, name, bytes);
  }

 private:
  chat::ChatStore store_;
};

class Announced final : public LanAnnouncement {
 public:
  explicit Announced(diag::LanResponder responder) : responder_(std::move(responder)) {}

 private:
  diag::LanResponder responder_;
};

}  // namespace

HostSeams default_host_seams() {
  HostSeams seams;
  seams.clock = steady_clock();
  seams.chat_store = [](const std::optional<std::filesystem::path>& folder,
                        std::string_view peer) -> std::unique_ptr<ChatStore> {
    return std::make_unique<KeptTranscript>(folder, std::string(peer));
  };
  seams.session_logs = session_log::host_session_logs();
  seams.run_session = session::session_runner(session::system_session_seams());
  seams.run_agent = agent::runner();
  seams.control_service = control::service(control::default_service_parts());
  seams.os_description = zk::media::os_description;
  seams.advertise_on_lan = [](std::string_view name,
                              std::uint16_t port) -> zk::Result<std::unique_ptr<LanAnnouncement>> {
    auto responder = diag::advertise_on_lan(name, port, zk::media::os_description());
    if (!responder) return zk::fail(std::move(responder.error()));
    return std::make_unique<Announced>(std::move(*responder));
  };
  seams.powertoys_installed = zk::media::powertoys_installed;
  seams.session_bar = [](std::optional<std::uint16_t> port, std::shared_ptr<Clock> clock) {
    return bar::system_session_bar(port, std::move(clock));
  };
  return seams;
}

}  // namespace zorvik::host
