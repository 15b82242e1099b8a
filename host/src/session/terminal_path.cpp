#include "session_parts.hpp"
#include "zk/proto/version.hpp"

namespace zorvik::host::session {

namespace tc = zk::proto::to_controller;

boost::asio::awaitable<zk::Status> terminal_path(HostSession& s) {
  if (s.protocol < zk::proto::kTerminalProtocol) {
    s.queue(
        tc::Notice{"This computer offers a terminal (a command line). Update Zorvik on your "
                   "computer to 0.11 or newer to use it."});
    co_await s.host->clock().sleep_for(std::chrono::seconds(1));
  } else if (s.control_at_start != zk::proto::AccessLevel::View) {
    // No Linux host offers a terminal.
    s.queue(tc::Notice{"Terminal sessions are not available on this computer."});
  } else {
    s.queue(tc::Notice{"A terminal needs control access; this session is view-only."});
    co_await s.host->clock().sleep_for(std::chrono::seconds(1));
  }
  co_return zk::Status{};
}

std::vector<zk::proto::DisplayInfo> wire_displays(const std::vector<zk::media::DisplayInfo>& list) {
  std::vector<zk::proto::DisplayInfo> out;
  out.reserve(list.size());
  for (const auto& d : list)
    out.push_back(zk::proto::DisplayInfo{d.index, d.name, d.width, d.height, d.primary});
  return out;
}

}  // namespace zorvik::host::session
