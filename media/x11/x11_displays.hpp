// The monitors of an X screen: RandR 1.5 monitors, else RandR 1.2 CRTCs, else Xinerama screens,
// else the root window.
#pragma once

#include <optional>
#include <vector>

#include "x11_connection.hpp"
#include "zk/media/displays.hpp"

namespace zk::media::x11 {

Result<std::vector<MonitorInfo>> query_monitors(const Connection& conn);

// Lists the monitors over a connection that someone else keeps.
class MonitorQuery final : public DisplaySource {
 public:
  explicit MonitorQuery(const Connection& conn) : conn_(conn) {}
  Result<std::vector<MonitorInfo>> monitors() override { return query_monitors(conn_); }

 private:
  const Connection& conn_;
};

}  // namespace zk::media::x11
